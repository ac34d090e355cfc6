#include "app/running_app.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/reports.h"
#include "base/executable_posix.h"
#include "base/fatal.h"
#include "base/private_dir_posix.h"
#include "base/product.h"
#include "base/stderr_posix.h"
#include "desktop/activation_token.h"
#include "desktop/autostart.h"
#include "desktop/colour_scheme_gtk.h"
#include "desktop/instance_folder.h"
#include "page/assets.h"
#include "page/bridge_script.h"
#include "tray/tray_host_dbus.h"
#include "update/failed_install_posix.h"
#include "window/remembered_state_glib.h"

namespace tolvi {
namespace {

/// The web view's set-up: the server to show, where its website data lives,
/// and the scripts every page gets.
WebViewConfig web_view_config(const StartConfig& config) {
  return {
      .server_url = config.server.url,
      .server_address = config.server.address,
      .data_dir = config.data_dir,
      .developer_tools = developer_tools_requested(config.env),
      .scripts = {.bridge = prepare_bridge_script(assets::BRIDGE_TEMPLATE, PLATFORM_NAME,
                                                  CURRENT_VERSION),
                  .ipc_page = std::string(assets::IPC_PAGE_SCRIPT),
                  .ipc_world = std::string(assets::IPC_WORLD_SCRIPT)},
  };
}

/// The autostart entry of this installation, named by the executable's
/// canonical path (an update replaces the file at that path).
std::optional<StartAtLogin> start_at_login(const StartConfig& config) {
  std::optional<std::string> path = autostart_entry_path(config.env, passwd_home());
  std::optional<std::string> executable = running_executable();
  if (!path || !executable) return std::nullopt;
  return StartAtLogin(std::move(*path), std::move(*executable));
}

}  // namespace

std::variant<StartConfig, int> read_start_config(int argc, char** argv) {
  StartConfig config;
  const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
  Expected<CommandLine> command_line = parse_command_line(arguments);
  if (!command_line) {
    write_error_line("Error: " + command_line.error());
    return 2;
  }
  config.command_line = std::move(*command_line);
  config.env = process_env();
  config.server = server_config(config.env);
  const uid_t user = geteuid();
  config.data_dir = app_data_dir(config.env, passwd_home(), user);
  // Nothing in the socket's folder is used before the folder has been found
  // to be the user's own.
  const Expected<std::string> socket_path =
      choose_instance_socket(instance_folders(config.env, passwd_home(), user));
  if (!socket_path) {
    write_error_line("Error: " + socket_path.error());
    return 1;
  }
  config.socket_path = *socket_path;
  return config;
}

std::variant<InstanceClaim, int> become_instance(const StartConfig& config) {
  // Starts at the same moment take turns: the first becomes the instance and
  // the others hand off to it once it listens. A second start only wakes the
  // first one, before any display connection, handing over the activation
  // token its launcher gave it.
  InstanceClaim claim{.start_lock = lock_instance(config.socket_path), .data_dir_lock = {}};
  const CommandLine& command_line = config.command_line;
  // A start at login finds tolvi already running: it has nothing to show.
  if (command_line.starts_hidden && command_line.link.empty()) {
    if (is_instance_listening(config.socket_path)) return 0;
  } else if (hand_off(config.socket_path, launch_activation_token(config.env), command_line.link)) {
    return 0;
  }

  // One instance per data directory, from here to the process's last
  // moment: a start while the one before is still ending waits for it, and
  // the state and website data are never in two instances' hands.
  if (Expected<void> dir = ensure_private_dir(config.data_dir.path, config.data_dir.place); !dir) {
    write_error_line("Error: " + dir.error());
    return 1;
  }
  Expected<DataDirLock> data_dir_lock = lock_data_dir(config.data_dir.path, DATA_DIR_LOCK_WAIT);
  if (!data_dir_lock) {
    write_error_line("Error: " + data_dir_lock.error());
    return 1;
  }
  // Where the file system has no locks (an NFS home without a lock
  // daemon), the start runs on as the only instance the socket lets through.
  if (!data_dir_lock->unsupported.empty()) {
    write_error_line("Warning: cannot lock data directory " + config.data_dir.path + ": " +
                     data_dir_lock->unsupported + "; running without the lock");
  }
  claim.data_dir_lock = std::move(data_dir_lock->file);
  return claim;
}

std::unique_ptr<RunningApp> RunningApp::build(const StartConfig& config, InstanceClaim claim) {
  std::unique_ptr<RunningApp> app(new RunningApp());
  app->claim_ = std::move(claim);
  g_set_prgname(std::string(APP_ID).c_str());
  app->event_loop_ = GtkEventLoop<AppEvent>::create();
  if (!app->event_loop_) fatal("Failed to initialize gtk backend!");
  const AppReports reports{app->event_loop_->sender()};
  app->instance_listener_ = InstanceListener::start(config.socket_path, reports.show_requested());
  app->claim_.start_lock.release();

  // The size and zoom the last run ended with; the next one gets them back.
  app->state_path_ = state_file_path(config.data_dir.path);
  app->remembered_ = read_remembered_state(app->state_path_);

  app->main_window_ = build_main_window(reports.close_requested());
  if (app->main_window_.window == nullptr || app->main_window_.box == nullptr) fatal("window");
  app->window_memory_ = std::make_unique<WindowMemory>(app->main_window_.window, app->remembered_);

  PageReports page_reports = reports.page();
  // Straight to the downloads, before the navigation goes on: the download
  // it may lead to must find it noted.
  page_reports.user_navigated = [app = app.get()](std::string uri, Clock::time_point at) {
    if (app->downloads_) app->downloads_->user_navigated(std::move(uri), at);
  };
  app->web_view_ =
      build_web_view(app->main_window_, web_view_config(config), std::move(page_reports));
  WebView& web_view = *app->web_view_;
  // The features the page's scripts look for attach before the page loads.
  app->paste_completion_ = std::make_unique<PasteCompletion>(web_view.shell_world());
  app->drop_completion_ = std::make_unique<DropCompletion>(web_view.view(), config.server.address,
                                                           web_view.shell_world());
  app->file_dialog_ = std::make_unique<FileDialog>(web_view.view());
  app->microphone_ =
      std::make_unique<MicrophoneWatch>(web_view.view(), reports.microphone_changed());
  app->media_permissions_ = std::make_unique<MediaPermissions>(web_view.view());
  web_view.start_loading();
  app->downloads_ = std::make_unique<Downloads>(web_view.context(), reports.downloads(),
                                                app->main_window_, GTK_WIDGET(web_view.view()));
  // The one line about an update that failed to install, taken only by a
  // start that runs on.
  if (const auto failed = take_failed_install_report(config.data_dir.path)) {
    write_error_line(*failed);
  }
  app->page_zoom_ =
      std::make_unique<PageZoom>(app->main_window_.window, web_view.view(), app->remembered_.zoom);
  app->find_bar_ = std::make_unique<FindBar>(app->main_window_, web_view.view());
  // Shown only now that the page is loading, as a plain WebKitGTK program
  // does: the window is realized while the web processes start, and the
  // page starts out of view. No token: GTK has taken this start's own
  // startup id from the environment when it opened the display.
  const CommandLine& command_line = config.command_line;
  if (starts_out_of_sight(command_line, tray_host_registered)) {
    end_startup_feedback();
  } else {
    show_main_window(app->main_window_, "");
  }
  // The desktop's light or dark preference, for the page and the window
  // frame: asked of the bus without waiting, since the page is already on
  // its way, and followed from then on.
  app->colour_scheme_ = std::make_unique<DesktopColourScheme>(
      [gtk = GtkColourScheme()](ColourScheme scheme) { gtk.apply(scheme); });
  // The program's own start (tray icon, update check) comes START_SETTLE
  // after the first page has loaded, or once START_FALLBACK has passed; the
  // spell checker, which loads its dictionaries, waits for the page too.
  web_view.call_when_loaded([start = app->event_loop_->start_trigger(), view = &web_view] {
    start();
    view->start_spell_checking();
  });

  app->platform_ =
      std::make_unique<Platform>(app->main_window_, web_view, reports, start_at_login(config));
  // This start's own link waits in the state for the page to load; the
  // window is shown already, and the program's own start comes when it
  // comes.
  app->state_ = initial_app_state(Clock::now(), command_line.link);
  for (const Effect& effect : launch_effects()) app->platform_->carry_out(effect);
  return app;
}

int RunningApp::run() {
  return event_loop_->run(
      [this](const AppLoopEvent& event, LoopControl& control) {
        for (const AppLoopEvent& next : events_to_handle(event, state_.is_started)) {
          const Facts facts = platform_->facts_for(next);
          for (const Effect& effect : handle_event(next, state_, facts, control, Clock::now())) {
            platform_->carry_out(effect);
          }
          if (control.is_ending()) break;
        }
      },
      state_.tick_deadline);
}

void RunningApp::tear_down() {
  // A start from now on finds no instance to hand off to and becomes the
  // next one, once this process has let go of the data directory.
  if (instance_listener_) instance_listener_->stop();
  write_remembered_state(state_path_, remembered_,
                         window_memory_->current({.zoom = page_zoom_->level()}));
  platform_->remove_tray();
  state_.tray_state = {};
  colour_scheme_.reset();
  downloads_.reset();
  event_loop_.reset();
  page_zoom_.reset();
  find_bar_.reset();
  media_permissions_.reset();
  microphone_.reset();
  file_dialog_.reset();
  drop_completion_.reset();
  paste_completion_.reset();
  window_memory_.reset();
  gtk_widget_destroy(main_window_.window);
  platform_.reset();
  web_view_.reset();
  state_.pending_update.reset();
  std::fflush(nullptr);
}

}  // namespace tolvi
