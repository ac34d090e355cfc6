#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/data_dir.h"
#include "base/glib_ptr.h"
#include "page/page_reports.h"
#include "page/recovery_webkit.h"
#include "page/script_delivery.h"
#include "page/shell_world_webkit.h"
#include "window/main_window_gtk.h"

namespace tolvi {

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const {
    if (script != nullptr) webkit_user_script_unref(script);
  }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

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
  DataDir data_dir;
  /// WebKit's developer tools (Inspect Element in the context menu).
  bool developer_tools = false;
  PageScripts scripts;
};

/// The main web view and the web context that keeps its website data, with
/// what every page needs: its documents, the channel from the page, the
/// bridge, navigation and recovery. Features attach to the view from
/// outside, given what they need of it (see ShellWorld); those whose
/// handlers the page's scripts look for attach before start_loading. Only
/// the main thread uses it. Scripts run before the first load has
/// committed would land in about:blank and be lost, so they are held until
/// then. Scripts are meant for the server's document: when that document
/// goes with its web process, or the view shows something else, they are
/// dropped.
class WebView {
 public:
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  /// Starts loading the server's address; once, after the features that
  /// register handlers in the shell's world have attached.
  void start_loading();
  /// Runs `script` in the current top-level document, ignoring the result.
  void run_script(const std::string& script);
  /// Runs the reply `script` if document `document` is still the one shown;
  /// a reply never reaches a document that did not ask.
  void run_reply(DocumentId document, const std::string& script);
  /// Calls `when_loaded` once, when the first load is over: finished,
  /// failed, or cut short by the end of the web process. Work that can wait
  /// for the page waits for this, so that it does not compete with it.
  void call_when_loaded(std::function<void()> when_loaded);
  /// Gives the documents that start from now on the bridge with
  /// `answers_json` as its prepared answers; the document shown keeps its own.
  void prepare_answers(const std::string& answers_json);
  /// Turns spell checking on for the user's locale (see
  /// start_spell_checking); work that waits until the page has loaded.
  void start_spell_checking();
  /// The document shown now (see ScriptDelivery::document).
  DocumentId document() const { return scripts_.document(); }
  /// Runs scripts in the shell's world of document `document`, for as long
  /// as that document is shown and this object is there: an answer may come
  /// after either has gone, and then goes nowhere.
  WorldRunner world_runner(DocumentId document);
  /// What a feature needs to talk with the shell's world; valid while this
  /// object is there.
  ShellWorld shell_world();
  /// The view itself, for adapters that act on it directly. Owned by the
  /// window's box.
  WebKitWebView* view() const { return view_; }
  /// The web context, which keeps the website data and starts downloads.
  WebKitWebContext* context() const { return context_.get(); }

 private:
  friend std::unique_ptr<WebView> build_web_view(const MainWindow&, const WebViewConfig&,
                                                 PageReports);
  WebView(std::string server_address, std::string server_url, PageReports reports);

  void evaluate(const std::string& script);

  /// Reports every text the top document sends through window.ipc while it
  /// is on the server.
  void receive_page_messages(WebKitUserContentManager* content);
  /// Keeps navigations on the server in the view and hands web and mail
  /// addresses elsewhere to the desktop; never opens a second window.
  void decide_navigations();
  /// Runs the held scripts, in order, once the first load has committed;
  /// drops scripts while no document of the server is there to take them;
  /// reports each document of the server that has finished loading, and
  /// the end of the first load.
  void follow_documents();
  void load_changed(WebKitLoadEvent load_event);
  /// Calls and drops the callback of call_when_loaded, if it is still there.
  void first_load_over();

  std::string server_address_;
  std::string server_url_;
  PageReports reports_;
  /// The bridge script as configured, and the copy with prepared answers
  /// that documents get now.
  std::string bridge_;
  UserScriptPtr bridge_script_;
  GObjectPtr<WebKitWebContext> context_;
  /// Borrowed: owned by the window's box.
  WebKitWebView* view_ = nullptr;
  ScriptDelivery scripts_;
  std::unique_ptr<PageRecovery> recovery_;
  std::function<void()> when_loaded_;
  /// Every handler this object connected. The view belongs to the window
  /// and may outlive this object; its handlers must not.
  SignalConnections connections_;
  /// What answers on their way hold on to; it goes with this object.
  std::shared_ptr<WebView*> self_;
};

/// Creates the web context under the data directory (which the caller has
/// made private to the user: see ensure_private_dir), the view with the page
/// scripts and policies, and packs it into the window; the caller attaches
/// its features and then calls start_loading.
std::unique_ptr<WebView> build_web_view(const MainWindow& main_window, const WebViewConfig& config,
                                        PageReports reports);

}  // namespace tolvi
