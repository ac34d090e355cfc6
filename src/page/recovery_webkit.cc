#include "page/recovery_webkit.h"

#include <gio/gio.h>

#include <utility>

#include "page/navigation.h"

namespace tolvi {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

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

/// The time from now until `when`, rounded up to whole milliseconds.
milliseconds until(steady_clock::time_point when) {
  return std::chrono::ceil<milliseconds>(when - steady_clock::now());
}

}  // namespace

PageRecovery::PageRecovery(WebKitWebView* view, const MainWindow& main_window,
                           std::string server_address, std::string server_url)
    : view_(view),
      server_address_(std::move(server_address)),
      server_url_(std::move(server_url)),
      // The user's own "Reload now" is theirs to press: it reloads at once.
      notice_(main_window, GTK_WIDGET(view), [this] { load_again(); }) {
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
  const CrashPlan plan = schedule_.web_process_ended(steady_clock::now());
  timer_.reset();
  network_changed_.disconnect();
  retry_address_ = reload_address(server_address_, server_url_, shown);
  is_process_gone_ = true;
  if (!plan.shows_notice) {
    load_again();
    return;
  }
  reload_at_ = plan.reload_at;
  count_down();
}

bool PageRecovery::load_failed(const std::string& failing_uri, LoadError error) {
  // Nothing loads while the view waits for its reload, not even a page that
  // says a load failed: it would need a web process of its own.
  if (is_process_gone_) return true;
  if (!is_within_server(server_address_, failing_uri)) return false;
  const std::optional<LoadFailure> failure = classify_load_error(error, is_network_available);
  if (!failure) return false;
  timer_.reset();
  retry_address_ = failing_uri;
  show_local_page(failure_page_html(*failure, failing_uri));
  watch_network();
  if (const auto retry_at = schedule_.load_failed(*failure, steady_clock::now())) {
    load_again_at(*retry_at);
  }
  return true;
}

void PageRecovery::committed() {
  // Whatever page it is, it takes the notice's place.
  notice_.hide();
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr || !is_within_server(server_address_, uri)) return;
  // The server answered: back to a healthy day, nothing armed or watched.
  last_shown_ = uri;
  retry_address_.clear();
  schedule_.page_committed();
  timer_.reset();
  network_changed_.disconnect();
}

void PageRecovery::show_local_page(const std::string& html) {
  webkit_web_view_load_html(view_, html.c_str(), LOCAL_PAGE_BASE);
}

void PageRecovery::arm_timer(milliseconds delay, void (PageRecovery::*action)()) {
  timer_.reset(g_timeout_source_new(static_cast<guint>(delay.count())));
  timer_action_ = action;
  g_source_set_callback(
      timer_.get(),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<PageRecovery*>(data);
        // Released after the action, which may arm the next timer; destroying
        // a source from its own callback is allowed.
        GSourcePtr fired = std::move(self->timer_);
        (self->*(self->timer_action_))();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(timer_.get(), nullptr);
}

void PageRecovery::load_again_at(steady_clock::time_point when) {
  const milliseconds delay = until(when);
  if (delay.count() <= 0) {
    load_again();
    return;
  }
  arm_timer(delay, &PageRecovery::load_again);
}

void PageRecovery::watch_network() {
  // Connected only while a local page waits: the monitor is not even made on
  // a healthy day.
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  network_changed_ = SignalConnection(
      monitor, g_signal_connect(
                   monitor, "network-changed",
                   G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) {
                     auto* self = static_cast<PageRecovery*>(data);
                     if (!available) return;
                     if (const auto retry_at = self->schedule_.network_back(steady_clock::now())) {
                       self->load_again_at(*retry_at);
                     }
                   }),
                   this));
}

void PageRecovery::load_again() {
  if (retry_address_.empty()) return;
  timer_.reset();
  reload_at_.reset();
  if (std::exchange(is_process_gone_, false)) {
    schedule_.reload_started(steady_clock::now());
  } else {
    schedule_.retry_started();
  }
  if (notice_.is_shown()) notice_.show(crash_notice_texts(retry_address_, std::nullopt));
  webkit_web_view_load_uri(view_, retry_address_.c_str());
}

void PageRecovery::count_down() {
  if (!reload_at_) return;
  const milliseconds left = until(*reload_at_);
  const milliseconds tick = countdown_tick(left);
  if (tick.count() <= 0) {
    load_again();
    return;
  }
  notice_.show(crash_notice_texts(retry_address_, left));
  arm_timer(tick, &PageRecovery::count_down);
}

}  // namespace tolvi
