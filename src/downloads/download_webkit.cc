#include "downloads/download_webkit.h"

#include <libsoup/soup.h>

#include "base/paths.h"
#include "downloads/download_posix.h"

namespace tolvi {

struct Downloads::Active {
  Downloads* owner = nullptr;
  std::uint64_t id = 0;
  GObjectPtr<WebKitDownload> download;
  /// The name it is saved under, once the server or page suggested one.
  std::string name;
  std::string folder;
  /// The hidden folder it is written in; empty until it is made.
  std::string partial_folder;
  bool has_failed = false;
  /// Why it failed, when something said so.
  std::string failure;
  SignalConnections connections;
};

namespace {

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

}  // namespace

Downloads::Downloads(WebKitWebContext* context, DownloadReports reports)
    : reports_(std::move(reports)) {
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
    if (!active->partial_folder.empty()) remove_partial_folder(active->partial_folder);
  }
}

void Downloads::started(WebKitDownload* download) {
  auto active = std::make_unique<Active>();
  active->owner = this;
  active->id = next_id_++;
  active->download = GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(download)));
  Active* raw = active.get();
  raw->connections.connect(
      download, "decide-destination",
      G_CALLBACK(+[](WebKitDownload*, const char* suggested, gpointer data) -> gboolean {
        auto* self = static_cast<Active*>(data);
        return self->owner->decide_destination(*self, suggested);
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
  report_progress(under_way_.started(raw->id));
}

bool Downloads::decide_destination(Active& active, const char* suggested) {
  active.name = download_file_name(suggested != nullptr ? suggested : "");
  active.folder = user_download_folder();
  Expected<std::string> partial = make_partial_folder(active.folder);
  if (!partial) {
    active.has_failed = true;
    active.failure = partial.error();
    webkit_download_cancel(active.download.get());
    return true;
  }
  active.partial_folder = *partial;
  // A new, empty folder: nothing there to replace.
  webkit_download_set_allow_overwrite(active.download.get(), FALSE);
  webkit_download_set_destination(active.download.get(),
                                  join_path(active.partial_folder, active.name).c_str());
  return true;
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
    Expected<std::string> saved = move_to_free_name(join_path(active.partial_folder, active.name),
                                                    active.folder, active.name);
    if (saved) {
      ended.path = *saved;
      ended.name = ended.path.substr(ended.path.rfind('/') + 1);
      ended.is_saved = true;
    } else {
      active.failure = saved.error();
    }
  }
  if (!ended.is_saved) ended.failure = active.failure;
  if (!active.partial_folder.empty()) remove_partial_folder(active.partial_folder);
  const std::uint64_t id = active.id;
  // Destroying the entry disconnects the handler that is running now, which
  // GLib allows; the download itself lives on until its signal returns.
  active_.erase(id);
  report_progress(under_way_.ended(id));
  reports_.ended(std::move(ended));
}

void Downloads::report_progress(const std::optional<LauncherProgress>& progress) {
  if (!progress) return;
  reports_.progressed(*progress);
}

}  // namespace tolvi
