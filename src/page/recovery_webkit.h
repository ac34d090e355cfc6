#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "page/recovery.h"

namespace tolvi {

/// Brings the view back when its page is lost: reloads the address it showed
/// when the web process ends, and shows a local page of the shell's own, with
/// retries, when the top-level load of the server fails. The local pages are
/// loaded at an address outside the server, so nothing they post is admitted.
/// Arms no timer and watches no network on a healthy day. Main thread only;
/// the view is borrowed and must outlive this.
class PageRecovery {
 public:
  PageRecovery(WebKitWebView* view, std::string server_address, std::string server_url);
  ~PageRecovery();
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

 private:
  void web_process_ended();
  /// True when the failure is handled here (a local page is shown instead of
  /// WebKit's own).
  bool load_failed(const std::string& failing_uri, LoadError error);
  void committed();
  void show_local_page(const std::string& html);
  void retry_after(std::chrono::milliseconds delay);
  void watch_network();
  void retry_now();

  WebKitWebView* view_;
  std::string server_address_;
  std::string server_url_;
  /// The last address under the server that the view committed.
  std::string last_shown_;
  /// Where a retry goes while a local page shows; empty otherwise.
  std::string retry_address_;
  CrashCount crashes_;
  unsigned load_attempt_ = 0;
  GSourcePtr timer_;
  SignalConnection network_changed_;
  SignalConnections connections_;
};

}  // namespace tolvi
