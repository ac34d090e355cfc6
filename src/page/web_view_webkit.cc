#include "page/web_view_webkit.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <optional>

#include "base/paths.h"
#include "base/stderr_posix.h"
#include "desktop/file_chooser_portal_dbus.h"
#include "desktop/open_external_gio.h"
#include "page/bridge_script.h"
#include "page/media_permission.h"
#include "page/navigation.h"
#include "page/pasted_image_gtk.h"
#include "page/spelling_webkit.h"

namespace tolvi {
namespace {

/// The script world of the shell's own ipc forwarder; the page cannot see it.
constexpr const char* IPC_WORLD = "tolvi-ipc";
constexpr const char* IPC_HANDLER = "ipc";
/// The handler in the same world that hears of the user's pastes.
constexpr const char* PASTE_HANDLER = "tolviPaste";
/// The handler in the same world that hears of drops held for their files.
constexpr const char* DROP_HANDLER = "tolviDrop";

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
  add_script(content, scripts.ipc_world, IPC_WORLD);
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

void show_and_load(const MainWindow& main_window, WebKitWebView* view, const std::string& url) {
  gtk_box_pack_start(GTK_BOX(main_window.box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, url.c_str());
}

void apply(const NavigationDecision& decision, WebKitPolicyDecision* policy) {
  if (decision.open_external) open_external(*decision.open_external);
  if (decision.allow) {
    webkit_policy_decision_use(policy);
  } else {
    webkit_policy_decision_ignore(policy);
  }
}

/// The window of `view` as the portal names a parent window; "" where it
/// cannot be named.
std::string portal_parent_window(WebKitWebView* view) {
#ifdef GDK_WINDOWING_X11
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (window != nullptr && GDK_IS_X11_WINDOW(window)) {
    char text[32];
    g_snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(GDK_WINDOW_XID(window)));
    return text;
  }
#endif
  return "";
}

/// Paths of the local files among `uris`.
std::vector<std::string> local_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    if (GCharPtr path{g_filename_from_uri(uri.c_str(), nullptr, nullptr)})
      paths.emplace_back(path.get());
  }
  return paths;
}

double number_property(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
  return value && jsc_value_is_number(value.get()) ? jsc_value_to_double(value.get()) : 0.0;
}

/// A message the shell's world posted about one of its pastes or drops:
/// an object and the number it gives that paste or drop.
struct WorldMessage {
  JSCValue* value = nullptr;
  std::uint64_t id = 0;
};

/// The message in `result`, if it is one (an object with a whole "id" of 1
/// or more).
std::optional<WorldMessage> world_message(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return std::nullopt;
  const double id = number_property(value, "id");
  if (!(id >= 1 && id < 9.0e15)) return std::nullopt;
  return WorldMessage{value, static_cast<std::uint64_t>(id)};
}

const char* request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

}  // namespace

WebView::WebView(std::string server_address, PageReports reports)
    : server_address_(std::move(server_address)),
      reports_(std::move(reports)),
      self_(std::make_shared<WebView*>(this)) {}

WebView::~WebView() = default;

void WebView::run_script(const std::string& script) {
  if (scripts_.take(script) != ScriptDelivery::Action::Run) return;
  evaluate(script);
}

void WebView::run_reply(DocumentId document, const std::string& script) {
  if (scripts_.take_reply(document) != ScriptDelivery::Action::Run) return;
  evaluate(script);
}

std::function<void(const std::string&)> WebView::world_runner(DocumentId document) {
  std::weak_ptr<WebView*> self = self_;
  return [self, document](const std::string& script) {
    const std::shared_ptr<WebView*> alive = self.lock();
    if (!alive) return;
    WebView& web = **alive;
    if (web.scripts_.take_reply(document) != ScriptDelivery::Action::Run) return;
    webkit_web_view_evaluate_javascript(web.view_, script.c_str(),
                                        static_cast<gssize>(script.size()), IPC_WORLD, nullptr,
                                        nullptr, nullptr, nullptr);
  };
}

void WebView::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebView::complete_pastes(WebKitUserContentManager* content) {
  connections_.connect(
      content, "script-message-received::tolviPaste",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        const std::optional<WorldMessage> message = world_message(result);
        if (!message) return;
        auto* self = static_cast<WebView*>(data);
        // Numbers start again in every document: the answer goes to this
        // one, or nowhere.
        complete_paste(message->id, self->world_runner(self->scripts_.document()));
      }),
      this);
  webkit_user_content_manager_register_script_message_handler_in_world(content, PASTE_HANDLER,
                                                                       IPC_WORLD);
}

void WebView::complete_drops(WebKitUserContentManager* content) {
  connections_.connect(
      content, "script-message-received::tolviDrop",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        const std::optional<WorldMessage> message = world_message(result);
        if (!message) return;
        auto* self = static_cast<WebView*>(data);
        DropSeen drop = self->drops_ ? self->drops_->take_drop() : DropSeen{};
        const char* uri = webkit_web_view_get_uri(self->view_);
        drop.is_on_server_document = uri != nullptr && is_within_server(self->server_address_, uri);
        if (const std::optional<std::string> refusal = web_page_drop_refusal(drop)) {
          write_error_line(*refusal);
        }
        // Answered even without files: the page's drop waits for it. The
        // answer belongs to the document that asked.
        self->drop_reader_.read(message->id, files_to_hand_over(drop),
                                self->world_runner(self->scripts_.document()));
      }),
      this);
  webkit_user_content_manager_register_script_message_handler_in_world(content, DROP_HANDLER,
                                                                       IPC_WORLD);
}

void WebView::choose_files_through_portal() {
  connections_.connect(
      view_, "run-file-chooser",
      G_CALLBACK(+[](WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) -> gboolean {
        FileChooserAsk ask;
        ask.parent_window = portal_parent_window(view);
        ask.is_multiple = webkit_file_chooser_request_get_select_multiple(request);
        ask.title = file_chooser_title(ask.is_multiple);
        if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request)) {
          for (; *types != nullptr; ++types) ask.mime_types.emplace_back(*types);
        }
        auto held = std::shared_ptr<WebKitFileChooserRequest>(
            WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)), g_object_unref);
        auto weak_view = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* weak) {
          g_weak_ref_clear(weak);
          delete weak;
        });
        g_weak_ref_init(weak_view.get(), view);
        open_file_through_portal(ask, [held, weak_view](const PortalReply& reply) {
          switch (file_dialog_step(reply)) {
            case FileDialogStep::OpenOwnDialog:
              // The view's own handler: GTK's dialog, as if no portal were
              // asked.
              if (GObjectPtr<GObject> alive{
                      static_cast<GObject*>(g_weak_ref_get(weak_view.get()))}) {
                auto* shown = WEBKIT_WEB_VIEW(alive.get());
                WEBKIT_WEB_VIEW_GET_CLASS(shown)->run_file_chooser(shown, held.get());
              } else {
                webkit_file_chooser_request_cancel(held.get());
              }
              return;
            case FileDialogStep::Cancel:
              webkit_file_chooser_request_cancel(held.get());
              return;
            case FileDialogStep::SelectFiles: {
              const std::vector<std::string> paths = local_paths(reply.uris);
              if (paths.empty()) {
                webkit_file_chooser_request_cancel(held.get());
                return;
              }
              std::vector<const gchar*> list;
              for (const std::string& path : paths) list.push_back(path.c_str());
              list.push_back(nullptr);
              webkit_file_chooser_request_select_files(held.get(), list.data());
              return;
            }
          }
        });
        return TRUE;
      }),
      this);
}

void WebView::follow_microphone() {
  connections_.connect(view_, "notify::microphone-capture-state",
                       G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                         auto* self = static_cast<WebView*>(data);
                         const bool is_in_use =
                             webkit_web_view_get_microphone_capture_state(self->view_) ==
                             WEBKIT_MEDIA_CAPTURE_STATE_ACTIVE;
                         if (is_in_use == self->is_microphone_in_use_) return;
                         self->is_microphone_in_use_ = is_in_use;
                         if (self->reports_.microphone_changed) {
                           self->reports_.microphone_changed(is_in_use);
                         }
                       }),
                       this);
}

void WebView::start_spell_checking() {
  tolvi::start_spell_checking(context_.get(), locale_language_names());
}

void WebView::install_permission_policy() {
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  connections_.connect(
      view_, "permission-request",
      G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
        MediaPermissionRequest facts;
        if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
          auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
          facts.is_user_media = true;
          facts.is_for_audio = webkit_user_media_permission_is_for_audio_device(media);
          facts.is_for_video = webkit_user_media_permission_is_for_video_device(media);
        }
        if (decide_permission_request(facts)) {
          webkit_permission_request_allow(request);
        } else {
          webkit_permission_request_deny(request);
        }
        return TRUE;
      }),
      this);
}

void WebView::call_when_loaded(std::function<void()> when_loaded) {
  when_loaded_ = std::move(when_loaded);
  // A failed load finishes too.
  connections_.connect(view_, "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
                         if (load_event == WEBKIT_LOAD_FINISHED)
                           static_cast<WebView*>(data)->first_load_over();
                       }),
                       this);
  connections_.connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        static_cast<WebView*>(data)->first_load_over();
      }),
      this);
}

void WebView::prepare_answers(const std::string& answers_json) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  // The new bridge comes before the old one goes, so that no document can
  // start without one; a document that starts in between runs both, and the
  // second finds the bridge there and leaves it.
  UserScriptPtr next = add_script(content, with_prepared_answers(bridge_, answers_json), nullptr);
  if (bridge_script_) webkit_user_content_manager_remove_script(content, bridge_script_.get());
  bridge_script_ = std::move(next);
}

void WebView::first_load_over() {
  if (std::function<void()> callback = std::exchange(when_loaded_, nullptr)) callback();
}

void WebView::receive_page_messages(WebKitUserContentManager* content) {
  // Connect before registering: a message may arrive as soon as the handler
  // exists. The handler lives in the shell's own world, which only the top
  // document's forwarder can reach; frames cannot post.
  connections_.connect(
      content, "script-message-received::ipc",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        GCharPtr text(jsc_value_to_string(value));
        const char* uri = webkit_web_view_get_uri(self->view_);
        if (uri == nullptr || !is_within_server(self->server_address_, uri)) return;
        self->reports_.message_posted(text.get(), self->scripts_.document());
      }),
      this);
  webkit_user_content_manager_register_script_message_handler_in_world(content, IPC_HANDLER,
                                                                       IPC_WORLD);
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
        return nullptr;
      }),
      this);
}

void WebView::follow_documents() {
  connections_.connect(
      view_, "load-changed",
      G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        if (load_event == WEBKIT_LOAD_STARTED) {
          if (self->reports_.load_started) self->reports_.load_started();
          return;
        }
        if (load_event == WEBKIT_LOAD_FINISHED) {
          // The commit came first: this is the server's document only if
          // that one was.
          if (self->scripts_.is_server_document_shown() && self->reports_.document_loaded) {
            self->reports_.document_loaded();
          }
          return;
        }
        if (load_event != WEBKIT_LOAD_COMMITTED) return;
        const char* uri = webkit_web_view_get_uri(view);
        const bool is_server = uri != nullptr && is_within_server(self->server_address_, uri);
        for (const std::string& script : self->scripts_.committed(is_server)) {
          self->run_script(script);
        }
      }),
      this);
  connections_.connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        static_cast<WebView*>(data)->scripts_.document_lost();
      }),
      this);
}

std::unique_ptr<WebView> build_web_view(const MainWindow& main_window, const WebViewConfig& config,
                                        PageReports reports) {
  std::unique_ptr<WebView> web(new WebView(config.server_address, std::move(reports)));
  web->context_ = new_web_context(config.data_dir.path);
  auto content = adopt_ref(webkit_user_content_manager_new());
  web->receive_page_messages(content.get());
  web->complete_pastes(content.get());
  web->complete_drops(content.get());
  web->bridge_ = config.scripts.bridge;
  web->bridge_script_ = add_page_scripts(content.get(), config.scripts);
  web->view_ = new_view(web->context_.get(), content.get());
  web->drops_ = std::make_unique<DropWatch>(GTK_WIDGET(web->view_));
  if (config.developer_tools) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(web->view_), TRUE);
  }
  web->decide_navigations();
  web->choose_files_through_portal();
  web->follow_microphone();
  web->follow_documents();
  web->recovery_ = std::make_unique<PageRecovery>(web->view_, main_window, config.server_address,
                                                  config.server_url);
  show_and_load(main_window, web->view_, config.server_url);
  return web;
}

}  // namespace tolvi
