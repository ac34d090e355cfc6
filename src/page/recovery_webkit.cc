#include "page/recovery_webkit.h"

#include <gio/gio.h>

#include "page/navigation.h"

namespace tolvi {
namespace {

/// The address of the local pages: outside the server, so that the view's
/// address admits no message from them.
constexpr const char* LOCAL_PAGE_BASE = "about:blank";

/// The reason of a failed load in the few kinds the decision needs.
LoadError load_error_of(const GError* error) {
  if (error == nullptr) return LoadError::Network;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return LoadError::Cancelled;
  }
  if (error->domain == WEBKIT_POLICY_ERROR) return LoadError::Refused;
  if (error->domain == G_TLS_ERROR) return LoadError::Tls;
  return LoadError::Network;
}

bool is_network_available() {
  return g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE;
}

}  // namespace

PageRecovery::PageRecovery(WebKitWebView* view, std::string server_address, std::string server_url)
    : view_(view), server_address_(std::move(server_address)), server_url_(std::move(server_url)) {
  connections_.connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        static_cast<PageRecovery*>(data)->web_process_ended();
      }),
      this);
  connections_.connect(view_, "load-failed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* failing_uri,
                                      GError* error, gpointer data) -> gboolean {
                         return static_cast<PageRecovery*>(data)->load_failed(
                             failing_uri != nullptr ? failing_uri : "", load_error_of(error));
                       }),
                       this);
  // Never allowed: a certificate the system does not trust stops the load.
  connections_.connect(view_, "load-failed-with-tls-errors",
                       G_CALLBACK(+[](WebKitWebView*, const char* failing_uri, GTlsCertificate*,
                                      GTlsCertificateFlags, gpointer data) -> gboolean {
                         return static_cast<PageRecovery*>(data)->load_failed(
                             failing_uri != nullptr ? failing_uri : "", LoadError::Tls);
                       }),
                       this);
  connections_.connect(view_, "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
                         if (load_event == WEBKIT_LOAD_COMMITTED)
                           static_cast<PageRecovery*>(data)->committed();
                       }),
                       this);
}

PageRecovery::~PageRecovery() = default;

void PageRecovery::web_process_ended() {
  const char* uri = webkit_web_view_get_uri(view_);
  const std::string shown =
      uri != nullptr && is_within_server(server_address_, uri) ? std::string(uri) : last_shown_;
  const std::string address = reload_address(server_address_, server_url_, shown);
  const CrashReaction reaction =
      react_to_crash(crashes_.note_end(std::chrono::steady_clock::now()));
  timer_.reset();
  network_changed_.disconnect();
  retry_address_ = address;
  if (reaction.reload_now) {
    retry_now();
    return;
  }
  show_local_page(crash_page_html(address));
  retry_after(reaction.delay);
}

bool PageRecovery::load_failed(const std::string& failing_uri, LoadError error) {
  if (!is_within_server(server_address_, failing_uri)) return false;
  const std::optional<LoadFailure> failure = classify_load_error(error, is_network_available);
  if (!failure) return false;
  timer_.reset();
  retry_address_ = failing_uri;
  show_local_page(failure_page_html(*failure, failing_uri));
  watch_network();
  if (retries_by_timer(*failure)) retry_after(retry_delay(load_attempt_++, LOAD_RETRY_FIRST));
  return true;
}

void PageRecovery::committed() {
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr || !is_within_server(server_address_, uri)) return;
  // The server answered: back to a healthy day, nothing armed or watched.
  last_shown_ = uri;
  retry_address_.clear();
  load_attempt_ = 0;
  timer_.reset();
  network_changed_.disconnect();
}

void PageRecovery::show_local_page(const std::string& html) {
  webkit_web_view_load_html(view_, html.c_str(), LOCAL_PAGE_BASE);
}

void PageRecovery::retry_after(std::chrono::milliseconds delay) {
  timer_.reset(g_timeout_source_new(static_cast<guint>(delay.count())));
  g_source_set_callback(
      timer_.get(),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<PageRecovery*>(data);
        // Released after the retry; destroying a source from its own
        // callback is allowed.
        GSourcePtr fired = std::move(self->timer_);
        self->retry_now();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(timer_.get(), nullptr);
}

void PageRecovery::watch_network() {
  // Connected only while a local page waits: the monitor is not even made on
  // a healthy day.
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  network_changed_ = SignalConnection(
      monitor,
      g_signal_connect(monitor, "network-changed",
                       G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) {
                         if (available) static_cast<PageRecovery*>(data)->retry_now();
                       }),
                       this));
}

void PageRecovery::retry_now() {
  if (retry_address_.empty()) return;
  timer_.reset();
  webkit_web_view_load_uri(view_, retry_address_.c_str());
}

}  // namespace tolvi
