// tolvi: a desktop shell around one hosted web application. main() is the
// table of contents: configuration, the window with its web view, and the
// event loop that owns everything else.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/expected.h"
#include "base/fatal.h"
#include "base/product.h"
#include "base/standard_streams_posix.h"
#include "base/stderr_posix.h"
#include "main/activation_token.h"
#include "main/app.h"
#include "main/assets.h"
#include "main/bridge_script.h"
#include "main/config.h"
#include "main/event_loop_gtk.h"
#include "main/gtk_shell.h"
#include "main/instance_posix.h"
#include "main/main_window_gtk.h"
#include "main/page_zoom_webkit.h"
#include "main/silence_glib.h"
#include "main/state_file_glib.h"
#include "main/web_view_webkit.h"
#include "main/window_memory_gtk.h"
#include "tray/menu_gtk.h"

int main() {
  using namespace tolvi;
  prepare_standard_streams();
  reserve_standard_error();
  silence_library_logging();

  const EnvLookup env = process_env();
  const ServerConfig server = server_config(env);
  // A second start only wakes the first one, before any display connection,
  // handing over the activation token its launcher gave it.
  // Starts at the same moment take turns: the first becomes the instance
  // and the others hand off to it once it listens.
  const std::string socket_path = instance_socket_path(env, passwd_home());
  InstanceLock instance_lock = lock_instance(socket_path);
  if (hand_off(socket_path, launch_activation_token(env))) return 0;

  g_set_prgname(std::string(APP_ID).c_str());
  std::unique_ptr<GtkEventLoop> event_loop = GtkEventLoop::create();
  if (!event_loop) fatal("Failed to initialize gtk backend!");
  start_instance_listener(socket_path, event_loop->sender());
  instance_lock.release();
  install_menu_activation_hook([sender = event_loop->sender()](const std::string& id) {
    sender.post_event(event::MenuCommand{id});
  });

  // The size and zoom the last run ended with; the next one gets them back.
  const std::string data_dir = app_data_dir(env, passwd_home());
  const std::string state_path = state_file_path(data_dir);
  const RememberedState remembered = read_remembered_state(state_path);

  MainWindow main_window =
      build_main_window([&event_loop] { event_loop->deliver(LoopEvent{loop::CloseRequested{}}); });
  if (main_window.window == nullptr) fatal("window");
  if (main_window.box == nullptr) fatal("gtk box");
  const WindowMemory window_memory(main_window.window, remembered);

  WebViewConfig web_config{
      .server_url = server.url,
      .server_address = server.address,
      .data_dir = data_dir,
      .data_dir_place = data_dir_place(env, passwd_home()),
      .developer_tools = developer_tools_requested(env),
      .scripts = {.bridge = prepare_bridge_script(assets::BRIDGE_TEMPLATE, PLATFORM_NAME,
                                                  CURRENT_VERSION),
                  .ipc_page = std::string(assets::IPC_PAGE_SCRIPT),
                  .ipc_world = std::string(assets::IPC_WORLD_SCRIPT)},
  };
  Expected<std::unique_ptr<WebView>> built =
      build_web_view(main_window, web_config, event_loop->sender());
  if (!built) {
    write_error_line("Error: " + built.error());
    return 1;
  }
  std::unique_ptr<WebView> web_view = std::move(built).value();
  web_view->install_permission_policy();
  const PageZoom page_zoom(main_window.window, web_view->view(), remembered.zoom);
  // Shown only now that the page is loading, as a plain WebKitGTK program
  // does: the window is realized while the web processes start, and the page
  // starts out of view.
  // No token: GTK has taken this start's own startup id from the
  // environment when it opened the display.
  show_main_window(main_window, "");
  // The shell's own start (tray icon, update check) comes START_SETTLE after
  // the first page has loaded, or once START_FALLBACK has passed; the spell
  // checker, which loads its dictionaries, waits for the page too.
  web_view->call_when_loaded([start = event_loop->start_trigger(), view = web_view.get()] {
    start();
    view->start_spell_checking();
  });

  const Clock::time_point start = Clock::now();
  AppState state = initial_app_state(start);
  GtkShell shell(main_window, *web_view, event_loop->sender());

  const int status = event_loop->run(
      [&](const LoopEvent& event, LoopControl& control) {
        handle_event(event, state, control, shell, Clock::now());
      },
      state.tick_deadline);

  // Teardown, in this order: the window's size and the page's zoom are kept
  // for the next run while both are still there; the tray icon leaves the
  // panel (its owed menu replies flushed, its picture files removed) and the
  // assistant list is dropped; the event loop closes its queue, so later
  // posts from workers are refused, and removes its sources; the window is
  // destroyed with the web view widget inside; then the WebView object goes
  // with its web context, and the pending update offer. Output is flushed
  // last.
  write_remembered_state(state_path, remembered,
                         window_memory.current({.zoom = page_zoom.level()}));
  state.tray.reset();
  state.tray_state = {};
  event_loop.reset();
  gtk_widget_destroy(main_window.window);
  web_view.reset();
  state.pending_update.reset();
  std::fflush(nullptr);
  // Detached workers may still be running; skip static destructors so that
  // none of them can trip over state being torn down.
  _exit(status);
}
