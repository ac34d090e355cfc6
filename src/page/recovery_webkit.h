#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/glib_ptr.h"
#include "page/recovery.h"
#include "window/main_window_gtk.h"
#include "window/notice_gtk.h"

namespace tolvi {

/// Brings the view back when its page is lost: reloads the address it showed
/// when the web process ends, and shows a local page of the shell's own, with
/// retries, when the top-level load of the server fails. When the web process
/// keeps ending, the window says so in a notice of its own instead of the
/// view, and no web process starts before the schedule allows. The local
/// pages are loaded at an address outside the server, so nothing they post is
/// admitted. Arms no timer and watches no network on a healthy day. Main
/// thread only; the view and the window are borrowed and must outlive this.
class PageRecovery {
 public:
  PageRecovery(WebKitWebView* view, const MainWindow& main_window, std::string server_address,
               std::string server_url);
  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

 private:
  void web_process_ended();
  /// True when the failure is handled here (a local page is shown instead of
  /// WebKit's own, or the view waits for its reload).
  bool load_failed(const std::string& failing_uri, LoadError error);
  void committed();
  void show_local_page(const std::string& html);
  /// Calls `action` once, after `delay`, in place of any timer armed before.
  void arm_timer(std::chrono::milliseconds delay, void (PageRecovery::*action)());
  /// Loads the address again at `when`: at once when that has come.
  void load_again_at(std::chrono::steady_clock::time_point when);
  void watch_network();
  /// Loads the address again now; a new web process when the last one ended.
  void load_again();
  /// Brings the crash notice's count of seconds up to date and reloads once
  /// the wait is over.
  void count_down();

  WebKitWebView* view_;
  std::string server_address_;
  std::string server_url_;
  /// The last address under the server that the view committed.
  std::string last_shown_;
  /// Where a retry goes while a local page or the notice shows; empty
  /// otherwise.
  std::string retry_address_;
  /// The web process ended and none has been started since.
  bool is_process_gone_ = false;
  /// When the reload is due while the crash notice counts down.
  std::optional<std::chrono::steady_clock::time_point> reload_at_;
  RecoverySchedule schedule_;
  WindowNotice notice_;
  /// The one timer: a retry, or the next second of the crash notice.
  GSourcePtr timer_;
  void (PageRecovery::*timer_action_)() = nullptr;
  SignalConnection network_changed_;
  SignalConnections connections_;
};

}  // namespace tolvi
