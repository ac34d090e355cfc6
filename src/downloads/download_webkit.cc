#include "downloads/download_webkit.h"

#include <libsoup/soup.h>

#include "base/paths.h"
#include "base/translate.h"
#include "downloads/download_posix.h"
#include "downloads/stall_limit.h"

namespace tolvi {

struct Downloads::Active {
  Downloads* owner = nullptr;
  std::uint64_t id = 0;
  GObjectPtr<WebKitDownload> download;
  /// Whether the user's act led to it (UserActs).
  bool is_users = false;
  /// The address it came from, to ask for it again.
  std::string uri;
  /// Its destination is set: it writes.
  bool is_writing = false;
  /// Let go while it may not write, to be asked for again (set_aside).
  bool is_set_aside = false;
  /// Its turn came while WebKit still ended it: asked for again once it has.
  bool is_due_again = false;
  /// Asked for again when its turn came: its place among the running ones
  /// is kept for it.
  bool is_requested_again = false;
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

/// How often, at most, the running downloads are looked at for a stall.
constexpr std::chrono::milliseconds STALL_CHECK_PAUSE{5000};

/// Whether asking for `download`'s address again gives the same file: a
/// plain GET over HTTP. A blob: or data: address holds no connection, and a
/// form's POST must not be sent twice.
bool can_be_requested_again(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  if (request == nullptr) return false;
  const char* uri = webkit_uri_request_get_uri(request);
  const char* method = webkit_uri_request_get_http_method(request);
  if (uri == nullptr || (method != nullptr && g_strcmp0(method, "GET") != 0)) return false;
  GCharPtr scheme(g_uri_parse_scheme(uri));
  return scheme != nullptr && (g_ascii_strcasecmp(scheme.get(), "http") == 0 ||
                               g_ascii_strcasecmp(scheme.get(), "https") == 0);
}

/// The address `download` asked for; empty when it has none.
std::string request_uri(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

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
      user_input_(main_window, content, [this](Clock::time_point at) { acts_.acted(at); }),
      question_(main_window,
                [this](bool is_allowed) { carry_out(admission_.answered(is_allowed)); }) {
  // Only this instance writes there: it holds the data directory's lock.
  remove_stale_partial_folders(user_download_folder());
  view_ = WEBKIT_WEB_VIEW(content);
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
    if (active->download) webkit_download_cancel(active->download.get());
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

void Downloads::user_navigated(std::string uri, Clock::time_point at) {
  acts_.navigated(std::move(uri), true, at);
}

void Downloads::started(WebKitDownload* download) {
  // One asked for again: WebKit reports its start while it is asked for, or
  // after.
  if (requesting_again_ != nullptr) {
    attach(*std::exchange(requesting_again_, nullptr), download);
    return;
  }
  for (const auto& [id, active] : active_) {
    if (active->download.get() == download) return;
  }
  auto active = std::make_unique<Active>();
  active->owner = this;
  active->id = next_id_++;
  active->uri = request_uri(download);
  active->is_users = acts_.is_users_download(active->uri, Clock::now());
  attach(*active, download);
  active_.emplace(active->id, std::move(active));
}

void Downloads::attach(Active& active, WebKitDownload* download) {
  Active* raw = &active;
  raw->download = GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(download)));
  raw->connections = SignalConnections();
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
}

bool Downloads::decide_destination(Active& active, const char* suggested) {
  active.name = download_file_name(suggested != nullptr ? suggested : "");
  active.folder = user_download_folder();
  active.announced_bytes = announced_bytes(active.download.get());
  if (active.is_requested_again) {
    begin_writing(active);
    return true;
  }
  // Decided later (WebKit waits for the destination): now, once it may
  // write, or never, when the user blocks it.
  carry_out(admission_.arrived(active.id, active.is_users));
  if (!active.is_writing && !active.is_blocked && !active.has_failed) set_aside(active);
  return true;
}

void Downloads::set_aside(Active& active) {
  // Waiting for its destination, WebKit keeps the response and its
  // connection open, and the network process takes only a few connections
  // to one server: held downloads would keep the user's own from starting.
  if (!can_be_requested_again(active.download.get())) return;
  active.is_set_aside = true;
  webkit_download_cancel(active.download.get());
}

void Downloads::request_again(Active& active) {
  active.is_set_aside = false;
  active.is_due_again = false;
  active.is_requested_again = true;
  requesting_again_ = &active;
  GObjectPtr<WebKitDownload> download(webkit_web_view_download_uri(view_, active.uri.c_str()));
  requesting_again_ = nullptr;
  if (!download) {
    const std::uint64_t id = active.id;
    active_.erase(id);
    carry_out(admission_.ended(id));
    return;
  }
  if (active.download.get() != download.get()) attach(active, download.get());
}

std::uint64_t Downloads::running_still_to_write() const {
  std::uint64_t total = 0;
  for (const auto& [id, active] : active_) {
    if (active->is_writing && !active->has_failed) {
      total += still_to_write(active->announced_bytes, active->received_bytes);
    }
  }
  return total;
}

void Downloads::watch_stalls() {
  if (stall_timer_) return;
  const auto pause =
      std::min(STALL_CHECK_PAUSE,
               std::chrono::duration_cast<std::chrono::milliseconds>(download_stall_limit()));
  stall_timer_.reset(g_timeout_source_new(static_cast<guint>(pause.count())));
  g_source_set_callback(
      stall_timer_.get(),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<Downloads*>(data);
        self->fail_stalled();
        if (!self->stalls_.is_empty()) return G_SOURCE_CONTINUE;
        // Released here: destroying a source from its own callback is
        // allowed.
        GSourcePtr done = std::move(self->stall_timer_);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(stall_timer_.get(), nullptr);
}

void Downloads::fail_stalled() {
  for (const std::uint64_t id : stalls_.stalled(Clock::now(), download_stall_limit())) {
    auto found = active_.find(id);
    if (found == active_.end() || found->second->has_failed) continue;
    Active& active = *found->second;
    active.has_failed = true;
    active.failure = "nothing received for too long";
    webkit_download_cancel(active.download.get());
  }
}

void Downloads::begin_writing(Active& active) {
  active.is_writing = true;
  Expected<std::string> partial = make_partial_folder(active.folder);
  if (!partial) {
    active.has_failed = true;
    active.failure = partial.error();
    webkit_download_cancel(active.download.get());
    return;
  }
  active.partial_folder = *partial;
  // What the others still write counts too: three large downloads started
  // together never all pass, to fail late.
  if (is_folder_short_of_space(active.folder, running_still_to_write())) {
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
  stalls_.progressed(active.id, Clock::now());
  watch_stalls();
}

void Downloads::received(Active& active, std::uint64_t bytes) {
  active.received_bytes += bytes;
  active.unchecked_bytes += bytes;
  if (active.has_failed) return;
  stalls_.progressed(active.id, Clock::now());
  if (active.unchecked_bytes < SPACE_CHECK_BYTES) return;
  active.unchecked_bytes = 0;
  if (is_folder_short_of_space(active.folder, running_still_to_write())) {
    fail_short_of_space(active);
  }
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
  if (active.is_set_aside) {
    // Let go on purpose: it waits, without a download, for its turn.
    // Disconnecting the handler that runs now is allowed.
    active.connections = SignalConnections();
    active.download.reset();
    active.has_failed = false;
    active.failure.clear();
    if (active.is_due_again) request_again(active);
    return;
  }
  stalls_.ended(active.id);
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
    auto found = active_.find(id);
    if (found == active_.end()) continue;
    if (found->second->is_set_aside) {
      // Already let go, or going: nothing to tell.
      active_.erase(found);
      continue;
    }
    found->second->is_blocked = true;
    webkit_download_cancel(found->second->download.get());
  }
  for (const std::uint64_t id : steps.to_start) {
    auto found = active_.find(id);
    if (found == active_.end()) continue;
    Active& active = *found->second;
    if (!active.is_set_aside) {
      begin_writing(active);
    } else if (active.download) {
      active.is_due_again = true;
    } else {
      request_again(active);
    }
  }
  if (steps.should_ask) question_.ask(several_files_question());
}

void Downloads::report_progress(const std::optional<LauncherProgress>& progress) {
  if (!progress) return;
  reports_.progressed(*progress);
}

}  // namespace tolvi
