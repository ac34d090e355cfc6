// tolvi: a desktop shell around one hosted web application. main() is the
// table of contents: configuration, the window with its web view, and the
// event loop that owns everything else.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/config.h"
#include "app/platform_shell.h"
#include "app/silence_glib.h"
#include "base/data_dir.h"
#include "base/expected.h"
#include "base/fatal.h"
#include "base/private_dir_posix.h"
#include "base/product.h"
#include "base/standard_streams_posix.h"
#include "base/stderr_posix.h"
#include "base/translations_posix.h"
#include "desktop/activation_token.h"
#include "desktop/colour_scheme_dbus.h"
#include "desktop/colour_scheme_gtk.h"
#include "desktop/instance_folder.h"
#include "desktop/instance_posix.h"
#include "loop/event_loop_gtk.h"
#include "page/assets.h"
#include "page/bridge_script.h"
#include "page/web_view_webkit.h"
#include "tray/menu_gtk.h"
#include "update/failed_install_posix.h"
#include "window/main_window_gtk.h"
#include "window/page_zoom_webkit.h"
#include "window/remembered_state_glib.h"
#include "window/remembered_state_gtk.h"

namespace tolvi {
namespace {

/// The web view's set-up: the server to show, where its website data lives,
/// and the scripts every page gets.
WebViewConfig web_view_config(const EnvLookup& env, const ServerConfig& server,
                              const DataDir& data_dir) {
  return {
      .server_url = server.url,
      .server_address = server.address,
      .data_dir = data_dir,
      .developer_tools = developer_tools_requested(env),
      .scripts = {.bridge = prepare_bridge_script(assets::BRIDGE_TEMPLATE, PLATFORM_NAME,
                                                  CURRENT_VERSION),
                  .ipc_page = std::string(assets::IPC_PAGE_SCRIPT),
                  .ipc_world = std::string(assets::IPC_WORLD_SCRIPT)},
  };
}

/// What the running shell is made of, and the one order in which it goes:
/// the single-instance socket is closed, so that a start from then on does
/// not hand off to an instance that is going; the window's size and the
/// page's zoom are kept for the next run while both are still there; the
/// tray icon leaves the panel (its owed menu replies flushed, its picture
/// files removed) and the assistant list is dropped; the desktop's colour
/// scheme is no longer followed; the event loop closes its queue, so later
/// posts from workers are refused, and removes its sources; the window is
/// destroyed with the web view widget inside; then the WebView object goes
/// with its web context, and the pending update offer. Output is flushed
/// last.
struct RunningShell {
  std::unique_ptr<InstanceListener> instance_listener;
  std::string state_path;
  RememberedState remembered;
  std::unique_ptr<GtkEventLoop> event_loop;
  MainWindow main_window;
  std::unique_ptr<WindowMemory> window_memory;
  std::unique_ptr<WebView> web_view;
  std::unique_ptr<PageZoom> page_zoom;
  std::unique_ptr<DesktopColourScheme> colour_scheme;
  AppState state;

  void tear_down() {
    // A start from now on finds no instance to hand off to and becomes the
    // next one, once this process has let go of the data directory.
    if (instance_listener) instance_listener->stop();
    write_remembered_state(state_path, remembered,
                           window_memory->current({.zoom = page_zoom->level()}));
    state.tray.reset();
    state.tray_state = {};
    colour_scheme.reset();
    event_loop.reset();
    gtk_widget_destroy(main_window.window);
    web_view.reset();
    state.pending_update.reset();
    std::fflush(nullptr);
  }
};

}  // namespace
}  // namespace tolvi

int main() {
  using namespace tolvi;
  prepare_standard_streams();
  reserve_standard_error();
  silence_library_logging();
  set_up_translations();

  const EnvLookup env = process_env();
  const ServerConfig server = server_config(env);
  const uid_t user = geteuid();
  const DataDir data_dir = app_data_dir(env, passwd_home(), user);
  // A second start only wakes the first one, before any display connection,
  // handing over the activation token its launcher gave it. Nothing in the
  // socket's folder is used before the folder has been found to be the
  // user's own.
  // Starts at the same moment take turns: the first becomes the instance
  // and the others hand off to it once it listens.
  const Expected<std::string> socket_path =
      choose_instance_socket(instance_folders(env, passwd_home(), user));
  if (!socket_path) {
    write_error_line("Error: " + socket_path.error());
    return 1;
  }
  InstanceLock instance_lock = lock_instance(*socket_path);
  if (hand_off(*socket_path, launch_activation_token(env))) return 0;

  // One instance per data directory, from here to the process's last
  // moment: a start while the one before is still ending waits for it,
  // and the state and website data are never in two instances' hands.
  if (Expected<void> dir = ensure_private_dir(data_dir.path, data_dir.place); !dir) {
    write_error_line("Error: " + dir.error());
    return 1;
  }
  const Expected<UniqueFd> data_dir_lock = lock_data_dir(data_dir.path, DATA_DIR_LOCK_WAIT);
  if (!data_dir_lock) {
    write_error_line("Error: " + data_dir_lock.error());
    return 1;
  }

  g_set_prgname(std::string(APP_ID).c_str());
  RunningShell shell;
  shell.event_loop = GtkEventLoop::create();
  if (!shell.event_loop) fatal("Failed to initialize gtk backend!");
  const LoopSender sender = shell.event_loop->sender();
  shell.instance_listener = InstanceListener::start(*socket_path, sender);
  instance_lock.release();
  install_menu_activation_hook(
      [sender](const std::string& id) { sender.post_event(event::MenuCommand{id}); });

  // The size and zoom the last run ended with; the next one gets them back.
  shell.state_path = state_file_path(data_dir.path);
  shell.remembered = read_remembered_state(shell.state_path);

  shell.main_window = build_main_window([sender] { sender.post_event(event::CloseRequested{}); });
  if (shell.main_window.window == nullptr) fatal("window");
  if (shell.main_window.box == nullptr) fatal("gtk box");
  shell.window_memory = std::make_unique<WindowMemory>(shell.main_window.window, shell.remembered);

  shell.web_view =
      build_web_view(shell.main_window, web_view_config(env, server, data_dir), sender);
  // The one line about an update that failed to install, taken only by a start that runs on.
  if (const auto failed = take_failed_install_report(data_dir.path)) write_error_line(*failed);
  WebView& web_view = *shell.web_view;
  web_view.install_permission_policy();
  shell.page_zoom =
      std::make_unique<PageZoom>(shell.main_window.window, web_view.view(), shell.remembered.zoom);
  // Shown only now that the page is loading, as a plain WebKitGTK program
  // does: the window is realized while the web processes start, and the page
  // starts out of view.
  // No token: GTK has taken this start's own startup id from the
  // environment when it opened the display.
  show_main_window(shell.main_window, "");
  // The desktop's light or dark preference, for the page and the window
  // frame: asked of the bus without waiting, since the page is already on
  // its way, and followed from then on.
  shell.colour_scheme = std::make_unique<DesktopColourScheme>(
      [gtk = GtkColourScheme()](ColourScheme scheme) { gtk.apply(scheme); });
  // The shell's own start (tray icon, update check) comes START_SETTLE after
  // the first page has loaded, or once START_FALLBACK has passed; the spell
  // checker, which loads its dictionaries, waits for the page too.
  web_view.call_when_loaded([start = shell.event_loop->start_trigger(), view = &web_view] {
    start();
    view->start_spell_checking();
  });

  shell.state = initial_app_state(Clock::now());
  PlatformShell platform(shell.main_window, web_view, sender);
  const int status = shell.event_loop->run(
      [&](const LoopEvent& event, LoopControl& control) {
        handle_event(event, shell.state, control, platform, Clock::now());
      },
      shell.state.tick_deadline);

  shell.tear_down();
  // Detached workers may still be running: _exit skips every destructor
  // still due (those of main's locals and the static ones) and the exit
  // handlers, so that none of them can tear down state a worker still uses.
  // The data directory's lock goes with the process, after everything else.
  _exit(status);
}
