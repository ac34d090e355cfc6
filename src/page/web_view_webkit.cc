/*
 * Builds the web view with its context, scripts and signal handlers, and passes traffic between it
 * and the rest of the shell. Text the page posts goes out through the reports with the number of
 * its document; scripts and replies come in through the delivery bookkeeping, which runs, holds or
 * drops them by the document now shown. Load events drive that bookkeeping, and lost pages are
 * left to the recovery object. Building loads nothing: handlers and scripts go in first, then
 * start_loading begins.
 */
#include "page/web_view_webkit.h"

#include <utility>

#include "base/paths.h"
#include "desktop/open_external_gio.h"
#include "page/bridge_script.h"
#include "page/navigation.h"
#include "page/spelling_webkit.h"

namespace tolvi {
namespace {

/// The handler in the shell's world that takes what the page posts through
/// window.ipc.
constexpr const char* IPC_HANDLER = "ipc";

/// The web application's own page background (#f4f4f4). The view paints it
/// until the page paints, so the window does not flash white while the first
/// page loads.
constexpr GdkRGBA PAGE_BACKGROUND{244.0 / 255.0, 244.0 / 255.0, 244.0 / 255.0, 1.0};

/// The context keeps website data and cache under `data_dir` and cookies in
/// a text file there, so that a login survives a restart.
GObjectPtr<WebKitWebContext> new_web_context(const std::string& data_dir) {
  const std::string cache_dir = join_path(data_dir, "cache");
  auto data_manager = adopt_ref(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  auto context = adopt_ref(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  const std::string cookie_file = join_path(data_dir, "cookies");
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                               cookie_file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  return context;
}

// A null world means the page's own. The manager keeps its own reference, so a caller may drop the
// returned one; holding on to it allows the script to be removed later.
UserScriptPtr add_script(WebKitUserContentManager* manager, const std::string& source,
                         const char* world) {
  UserScriptPtr script(
      world == nullptr
          ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
  return script;
}

/// Scripts run in the order they were added: the forwarder in the shell's
/// world, window.ipc in the page's, then the bridge that uses it. Returns
/// the bridge's script.
UserScriptPtr add_page_scripts(WebKitUserContentManager* content, const PageScripts& scripts) {
  add_script(content, scripts.ipc_world, SHELL_WORLD);
  add_script(content, scripts.ipc_page, nullptr);
  return add_script(content, scripts.bridge, nullptr);
}

/// A new view on `context` and `content`, allowed to autoplay (audible
/// autoplay is refused without a policy) and painted in the page's colour.
WebKitWebView* new_view(WebKitWebContext* context, WebKitUserContentManager* content) {
  auto policies = adopt_ref(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "website-policies",
                                            policies.get(), nullptr));
  webkit_web_view_set_background_color(view, &PAGE_BACKGROUND);
  return view;
}

/// Puts the view into the window, shown and with the keyboard.
void pack(const MainWindow& main_window, WebKitWebView* view) {
  // The view arrives with a floating reference, which the box takes over; from here the box owns
  // it.
  gtk_box_pack_start(GTK_BOX(main_window.box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

// The two parts are independent: an address can go to the desktop while the view ignores the
// navigation. Either branch answers the policy, so callers can return TRUE.
void apply(const NavigationDecision& decision, WebKitPolicyDecision* policy) {
  if (decision.open_external) open_external(*decision.open_external);
  if (decision.allow) {
    webkit_policy_decision_use(policy);
  } else {
    webkit_policy_decision_ignore(policy);
  }
}

// A missing request or address becomes an empty string, so callers need no null check. The text is
// borrowed from the action's request.
const char* request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

}  // namespace

// The shared pointer in self_ goes with this object, so weak copies held by runners find it
// expired instead of reaching a dead view.
WebView::WebView(std::string server_address, std::string server_url, PageReports reports)
    : server_address_(std::move(server_address)),
      server_url_(std::move(server_url)),
      reports_(std::move(reports)),
      self_(std::make_shared<WebView*>(this)) {}

WebView::~WebView() = default;

void WebView::start_loading() { webkit_web_view_load_uri(view_, server_url_.c_str()); }

// A held script stays in scripts_ and comes through here again when load_changed sees the server's
// first document commit; a dropped one is gone for good.
void WebView::run_script(const std::string& script) {
  if (scripts_.take(script) != ScriptDelivery::Action::Run) return;
  evaluate(script);
}

// The number must still be the current one: a reply to document 3 is dropped once a commit has
// made it 4, even if both are server documents.
void WebView::run_reply(DocumentId document, const std::string& script) {
  if (scripts_.take_reply(document) != ScriptDelivery::Action::Run) return;
  evaluate(script);
}

// The runner may be kept longer than the view: it holds a weak handle and does nothing once the
// view is gone. The document number is fixed here but checked at every call, so the runner goes
// quiet after the next commit.
WorldRunner WebView::world_runner(DocumentId document) {
  std::weak_ptr<WebView*> self = self_;
  return [self, document](const std::string& script) {
    const std::shared_ptr<WebView*> alive = self.lock();
    if (!alive) return;
    WebView& web = **alive;
    if (web.scripts_.take_reply(document) != ScriptDelivery::Action::Run) return;
    webkit_web_view_evaluate_javascript(web.view_, script.c_str(),
                                        static_cast<gssize>(script.size()), SHELL_WORLD, nullptr,
                                        nullptr, nullptr, nullptr);
  };
}

// The document and runner callbacks capture this directly, so they must not be called after the
// view is gone; a WorldRunner obtained from them may be.
ShellWorld WebView::shell_world() {
  return {.content = webkit_web_view_get_user_content_manager(view_),
          .document = [this] { return scripts_.document(); },
          .runner = [this](DocumentId document) { return world_runner(document); }};
}

// Runs in the page's own world. No callback is given, so neither a result nor a script error is
// reported back.
void WebView::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebView::start_spell_checking() {
  // Qualified to reach the free function; the plain name would find this method.
  tolvi::start_spell_checking(context_.get(), locale_language_names());
}

// There is one slot, so a second call replaces a callback still waiting. One set after the first
// load waits for the next load to end.
void WebView::call_when_loaded(std::function<void()> when_loaded) {
  when_loaded_ = std::move(when_loaded);
}

// The source is rebuilt from bridge_, the script without answers, so each call replaces the
// previous answers instead of adding to them. Documents already started keep the script they ran.
void WebView::prepare_answers(const std::string& answers_json) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  // The new bridge comes before the old one goes, so that no document can
  // start without one; a document that starts in between runs both, and the
  // second finds the bridge there and leaves it.
  UserScriptPtr next = add_script(content, with_prepared_answers(bridge_, answers_json), nullptr);
  if (bridge_script_) webkit_user_content_manager_remove_script(content, bridge_script_.get());
  bridge_script_ = std::move(next);
}

// The slot is emptied before the call, so a finish after a crash does not call twice, and the
// callback can set a new one that survives.
void WebView::first_load_over() {
  if (std::function<void()> callback = std::exchange(when_loaded_, nullptr)) callback();
}

void WebView::receive_page_messages(WebKitUserContentManager* content) {
  // The handler lives in the shell's own world, which only the top
  // document's forwarder can reach; frames cannot post.
  listen_in_shell_world(
      connections_, content, IPC_HANDLER,
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        GCharPtr text(jsc_value_to_string(value));
        const char* uri = webkit_web_view_get_uri(self->view_);
        if (uri == nullptr || !is_within_server(self->server_address_, uri)) return;
        // The document number goes along so that the answer can come back through run_reply to the
        // same document. Unlike the other reports, this one is called without a test, so it must
        // be set.
        self->reports_.message_posted(text.get(), self->scripts_.document());
      }),
      this);
}

void WebView::decide_navigations() {
  connections_.connect(view_, "decide-policy",
                       G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                         auto* self = static_cast<WebView*>(data);
                         switch (type) {
                           case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                             auto* action = webkit_navigation_policy_decision_get_navigation_action(
                                 WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                             const NavigationDecision decided =
                                 navigation_allowed(self->server_address_, request_uri(action));
                             if (decided.allow && self->reports_.user_navigated &&
                                 webkit_navigation_action_is_user_gesture(action)) {
                               self->reports_.user_navigated(request_uri(action), Clock::now());
                             }
                             apply(decided, decision);
                             return TRUE;
                           }
                           case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
                             auto* action = webkit_navigation_policy_decision_get_navigation_action(
                                 WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                             apply(new_window_requested(request_uri(action)), decision);
                             return TRUE;
                           }
                           case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
                             // FALSE leaves responses to WebKit's default handling; the cases
                             // above return TRUE because apply has already answered.
                             return FALSE;
                         }
                         return FALSE;
                       }),
                       this);
  // window.open arrives here without a policy decision; refuse it the same way.
  connections_.connect(
      view_, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer) -> GtkWidget* {
        NavigationDecision decision = new_window_requested(request_uri(action));
        if (decision.open_external) open_external(*decision.open_external);
        // The decision's allow part has no use here: returning null makes no new view, so
        // window.open gets no window.
        return nullptr;
      }),
      this);
}

void WebView::follow_documents() {
  connections_.connect(view_, "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
                         static_cast<WebView*>(data)->load_changed(load_event);
                       }),
                       this);
  connections_.connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        // Bookkeeping goes first: the callback below may send scripts, and those must be judged
        // against a document already gone.
        self->scripts_.document_lost();
        // The first load is cut short.
        self->first_load_over();
      }),
      this);
}

// A load normally starts, commits, then finishes; one that fails before its commit skips the
// middle step. Redirects match none of the tests and are ignored.
void WebView::load_changed(WebKitLoadEvent load_event) {
  if (load_event == WEBKIT_LOAD_STARTED) {
    if (reports_.load_started) reports_.load_started();
    return;
  }
  if (load_event == WEBKIT_LOAD_FINISHED) {
    // The commit came first: this is the server's document only if that one
    // was.
    if (scripts_.is_server_document_shown() && reports_.document_loaded) {
      reports_.document_loaded();
    }
    // A failed load finishes too.
    first_load_over();
    return;
  }
  if (load_event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view_);
  const bool is_server = uri != nullptr && is_within_server(server_address_, uri);
  // The document is marked live before the list is returned, so run_script runs each script
  // instead of holding it again. If two scripts wait and a local failure page commits first, the
  // list is empty and both stay held; the next server commit runs them in order.
  for (const std::string& script : scripts_.committed(is_server)) run_script(script);
}

std::unique_ptr<WebView> build_web_view(const MainWindow& main_window, const WebViewConfig& config,
                                        PageReports reports) {
  std::unique_ptr<WebView> web(
      new WebView(config.server_address, config.server_url, std::move(reports)));
  web->context_ = new_web_context(config.data_dir.path);
  // The view takes its own reference to the manager, which is how later methods reach it after
  // this one is dropped.
  auto content = adopt_ref(webkit_user_content_manager_new());
  web->receive_page_messages(content.get());
  web->bridge_ = config.scripts.bridge;
  web->bridge_script_ = add_page_scripts(content.get(), config.scripts);
  web->view_ = new_view(web->context_.get(), content.get());
  if (config.developer_tools) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(web->view_), TRUE);
  }
  web->decide_navigations();
  web->follow_documents();
  // Comes after follow_documents: handlers run in the order they were connected, so when the web
  // process ends the document is marked lost before recovery starts a reload.
  web->recovery_ = std::make_unique<PageRecovery>(web->view_, main_window, config.server_address,
                                                  config.server_url);
  pack(main_window, web->view_);
  return web;
}

}  // namespace tolvi
