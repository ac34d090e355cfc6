#include "downloads/download_webkit.h"

#include <libsoup/soup.h>

#include "base/paths.h"
#include "base/translate.h"
#include "downloads/download_posix.h"

namespace tolvi {

struct Downloads::Active {
  Downloads* owner = nullptr;
  std::uint64_t id = 0;
  GObjectPtr<WebKitDownload> download;
  /// Whether it started just after the user's click or key press.
  bool is_users = false;
  /// The name it is saved under, once the server or page suggested one.
  std::string name;
  std::string folder;
  /// The hidden folder it is written in; empty until it is made.
  std::string partial_folder;
  /// What the server announced; 0 when it announced nothing.
  std::uint64_t announced_bytes = 0;
  std::uint64_t received_bytes = 0;
  /// Received since the free space was last looked at.
  std::uint64_t unchecked_bytes = 0;
  bool has_failed = false;
  bool is_short_of_space = false;
  /// Cancelled by the user's answer: nothing is told of it.
  bool is_blocked = false;
  /// Why it failed, when something said so.
  std::string failure;
  SignalConnections connections;
};

namespace {

/// How often, and how far apart, the folders of downloads cancelled at quit
/// are removed again while something is still in them.
constexpr int PARTIAL_REMOVAL_ROUNDS = 20;
constexpr gulong PARTIAL_REMOVAL_PAUSE_US = 10'000;

/// How much a download writes between two looks at the free space.
constexpr std::uint64_t SPACE_CHECK_BYTES = 4 * 1024 * 1024;

/// The user's download folder, as the desktop's user directories name it.
std::string user_download_folder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return download_folder(
      configured != nullptr ? std::optional<std::string>(configured) : std::nullopt,
      g_get_home_dir());
}

/// Whether `download`, reported complete, received less than its response
/// announced: a server that closes the connection early is not always
/// reported as a failure.
bool is_incomplete(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr) return false;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* encoding =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  const bool is_encoded = encoding != nullptr && g_ascii_strcasecmp(encoding, "identity") != 0;
  return is_cut_short(webkit_uri_response_get_content_length(response),
                      webkit_download_get_received_data_length(download), is_encoded);
}

/// What the response announced of the download's size; 0 when nothing.
std::uint64_t announced_bytes(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  return response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
}

/// Whether the download folder is too full for `still_to_write` more bytes.
bool is_folder_short_of_space(const std::string& folder, std::uint64_t still_to_write) {
  const std::optional<DiskSpace> space = disk_space(folder);
  return space && is_short_of_space(*space, still_to_write);
}

QuestionTexts several_files_question() {
  return {
      .question = tr("Diese Seite möchte mehrere Dateien in Ihren Download-Ordner speichern."),
      // TRANSLATORS: lets the page save several files for the rest of the run.
      .yes = tr("Erlauben"),
      // TRANSLATORS: cancels the files the page wants to save, now and later.
      .no = tr("Blockieren"),
  };
}

}  // namespace

Downloads::Downloads(WebKitWebContext* context, DownloadReports reports,
                     const MainWindow& main_window, GtkWidget* content)
    : reports_(std::move(reports)),
      user_input_(main_window, content),
      question_(main_window,
                [this](bool is_allowed) { carry_out(admission_.answered(is_allowed)); }) {
  // Only this instance writes there: it holds the data directory's lock.
  remove_stale_partial_folders(user_download_folder());
  connections_.connect(context, "download-started",
                       G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
                         static_cast<Downloads*>(data)->started(download);
                       }),
                       this);
}

Downloads::~Downloads() {
  for (auto& [id, active] : active_) {
    // Its signals are not wanted any more: they would only report an end
    // that nobody is left to hear of.
    active->connections = SignalConnections();
    webkit_download_cancel(active->download.get());
  }
  // The network process hears of the cancel a moment later and may create
  // its file in the folder while it is being removed: the removal is
  // repeated until the folder is gone, for a short while.
  for (int round = 0; round < PARTIAL_REMOVAL_ROUNDS; ++round) {
    bool is_any_left = false;
    for (auto& [id, active] : active_) {
      if (active->partial_folder.empty()) continue;
      remove_partial_folder(active->partial_folder);
      is_any_left = is_any_left || g_file_test(active->partial_folder.c_str(), G_FILE_TEST_EXISTS);
    }
    if (!is_any_left) break;
    g_usleep(PARTIAL_REMOVAL_PAUSE_US);
  }
}

void Downloads::started(WebKitDownload* download) {
  auto active = std::make_unique<Active>();
  active->owner = this;
  active->id = next_id_++;
  active->download = GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(download)));
  active->is_users = is_users_download(user_input_.last_input(), Clock::now());
  Active* raw = active.get();
  raw->connections.connect(
      download, "decide-destination",
      G_CALLBACK(+[](WebKitDownload*, const char* suggested, gpointer data) -> gboolean {
        auto* self = static_cast<Active*>(data);
        return self->owner->decide_destination(*self, suggested);
      }),
      raw);
  raw->connections.connect(download, "received-data",
                           G_CALLBACK(+[](WebKitDownload*, guint64 length, gpointer data) {
                             auto* self = static_cast<Active*>(data);
                             self->owner->received(*self, length);
                           }),
                           raw);
  raw->connections.connect(download, "notify::estimated-progress",
                           G_CALLBACK(+[](WebKitDownload*, GParamSpec*, gpointer data) {
                             auto* self = static_cast<Active*>(data);
                             self->owner->progressed(*self);
                           }),
                           raw);
  raw->connections.connect(download, "failed",
                           G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
                             auto* self = static_cast<Active*>(data);
                             self->has_failed = true;
                             if (error != nullptr && self->failure.empty()) {
                               self->failure = error->message;
                             }
                           }),
                           raw);
  // Comes after "failed" too, so every download ends here once.
  raw->connections.connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                             auto* self = static_cast<Active*>(data);
                             self->owner->finished(*self);
                           }),
                           raw);
  active_.emplace(raw->id, std::move(active));
}

bool Downloads::decide_destination(Active& active, const char* suggested) {
  active.name = download_file_name(suggested != nullptr ? suggested : "");
  active.folder = user_download_folder();
  active.announced_bytes = announced_bytes(active.download.get());
  // Decided later (WebKit waits for the destination): now, once it may
  // write, or never, when the user blocks it.
  carry_out(admission_.arrived(active.id, active.is_users));
  return true;
}

void Downloads::begin_writing(Active& active) {
  Expected<std::string> partial = make_partial_folder(active.folder);
  if (!partial) {
    active.has_failed = true;
    active.failure = partial.error();
    webkit_download_cancel(active.download.get());
    return;
  }
  active.partial_folder = *partial;
  if (is_folder_short_of_space(active.folder, active.announced_bytes)) {
    fail_short_of_space(active);
    return;
  }
  // A new, empty folder: nothing there to replace. The short fixed name
  // leaves room for what WebKit adds while it writes.
  webkit_download_set_allow_overwrite(active.download.get(), FALSE);
  webkit_download_set_destination(
      active.download.get(),
      join_path(active.partial_folder, std::string(PARTIAL_FILE_NAME)).c_str());
  report_progress(under_way_.started(active.id));
}

void Downloads::received(Active& active, std::uint64_t bytes) {
  active.received_bytes += bytes;
  active.unchecked_bytes += bytes;
  if (active.unchecked_bytes < SPACE_CHECK_BYTES || active.has_failed) return;
  active.unchecked_bytes = 0;
  const std::uint64_t still_to_write = active.announced_bytes > active.received_bytes
                                           ? active.announced_bytes - active.received_bytes
                                           : 0;
  if (is_folder_short_of_space(active.folder, still_to_write)) fail_short_of_space(active);
}

void Downloads::fail_short_of_space(Active& active) {
  active.has_failed = true;
  active.is_short_of_space = true;
  active.failure = "too little free space in " + active.folder;
  webkit_download_cancel(active.download.get());
}

void Downloads::progressed(Active& active) {
  report_progress(under_way_.advanced(
      active.id, webkit_download_get_estimated_progress(active.download.get())));
}

void Downloads::finished(Active& active) {
  DownloadNotice ended{.name = active.name, .path = {}, .is_saved = false};
  if (ended.name.empty()) ended.name = download_file_name("");
  if (!active.has_failed && is_incomplete(active.download.get())) {
    active.has_failed = true;
    active.failure = "the server ended the download early";
  }
  if (!active.has_failed && !active.partial_folder.empty()) {
    Expected<std::string> saved =
        move_to_free_name(join_path(active.partial_folder, std::string(PARTIAL_FILE_NAME)),
                          active.folder, active.name);
    if (saved) {
      ended.path = *saved;
      ended.name = ended.path.substr(ended.path.rfind('/') + 1);
      ended.is_saved = true;
    } else {
      active.failure = saved.error();
    }
  }
  if (!ended.is_saved) {
    ended.failure = active.failure;
    ended.is_short_of_space = active.is_short_of_space;
  }
  if (!active.partial_folder.empty()) remove_partial_folder(active.partial_folder);
  const std::uint64_t id = active.id;
  const bool is_told = !active.is_blocked;
  // Destroying the entry disconnects the handler that is running now, which
  // GLib allows; the download itself lives on until its signal returns.
  active_.erase(id);
  report_progress(under_way_.ended(id));
  if (is_told) reports_.ended(std::move(ended));
  carry_out(admission_.ended(id));
}

void Downloads::carry_out(const AdmissionSteps& steps) {
  for (const std::uint64_t id : steps.to_cancel) {
    if (auto found = active_.find(id); found != active_.end()) {
      found->second->is_blocked = true;
      webkit_download_cancel(found->second->download.get());
    }
  }
  for (const std::uint64_t id : steps.to_start) {
    if (auto found = active_.find(id); found != active_.end()) begin_writing(*found->second);
  }
  if (steps.should_ask) question_.ask(several_files_question());
}

void Downloads::report_progress(const std::optional<LauncherProgress>& progress) {
  if (!progress) return;
  reports_.progressed(*progress);
}

}  // namespace tolvi
