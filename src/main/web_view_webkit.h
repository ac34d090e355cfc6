#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/glib_ptr.h"
#include "main/event_queue.h"
#include "main/main_window_gtk.h"

namespace tolvi {

/// The page scripts the view injects into every top-level document.
struct PageScripts {
  /// The completed bridge script (placeholders filled).
  std::string bridge;
  /// Defines window.ipc in the page's world.
  std::string ipc_page;
  /// Forwards window.ipc messages to the native handler from the shell's own
  /// script world.
  std::string ipc_world;
};

struct WebViewConfig {
  std::string server_url;
  std::string server_address;
  std::string data_dir;
  PageScripts scripts;
};

/// The main web view and the web context that keeps its website data. Only
/// the main thread uses it. Scripts run before the first load has committed
/// would land in about:blank and be lost, so they are held until then.
class WebView {
 public:
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  /// Runs `script` in the current top-level document, ignoring the result.
  void run_script(const std::string& script);
  /// Media capture on, and the shell's answer to every permission request.
  void apply_media_settings();

  WebKitWebView* view() const { return view_; }

 private:
  friend std::variant<std::unique_ptr<WebView>, std::string> build_web_view(const MainWindow&,
                                                                            const WebViewConfig&,
                                                                            LoopSender);
  WebView(std::string server_address, LoopSender sender);

  std::string server_address_;
  LoopSender sender_;
  GObjectPtr<WebKitWebContext> context_;
  /// Borrowed: owned by the window's box.
  WebKitWebView* view_ = nullptr;
  bool has_committed_ = false;
  std::vector<std::string> held_scripts_;
};

/// Creates the web context under the data directory (made private to the
/// user first), the view with the page scripts and policies, packs it into
/// the window and starts loading the server URL. The error text says why the
/// view could not be made.
std::variant<std::unique_ptr<WebView>, std::string> build_web_view(const MainWindow& main_window,
                                                                   const WebViewConfig& config,
                                                                   LoopSender sender);

}  // namespace tolvi
