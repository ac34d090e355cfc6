#pragma once

#include <memory>
#include <string>
#include <variant>

#include "app/app.h"
#include "app/command_line.h"
#include "app/config.h"
#include "app/platform.h"
#include "base/data_dir.h"
#include "base/env.h"
#include "base/unique_fd.h"
#include "desktop/colour_scheme_dbus.h"
#include "desktop/instance_posix.h"
#include "downloads/download_webkit.h"
#include "loop/event_loop_gtk.h"
#include "page/drop_completion_webkit.h"
#include "page/file_dialog_webkit.h"
#include "page/media_permission_webkit.h"
#include "page/microphone_webkit.h"
#include "page/paste_completion_webkit.h"
#include "page/web_view_webkit.h"
#include "window/find_bar_webkit.h"
#include "window/main_window_gtk.h"
#include "window/page_zoom_webkit.h"
#include "window/remembered_state.h"
#include "window/remembered_state_gtk.h"

namespace tolvi {

/// What a start has learnt from its environment before it does anything.
struct StartConfig {
  CommandLine command_line;
  EnvLookup env;
  ServerConfig server;
  DataDir data_dir;
  std::string socket_path;
};

/// What a start holds once it is the one instance: the start lock (let go
/// once the listener is bound) and the data directory's lock (kept to the
/// process's very end).
struct InstanceClaim {
  InstanceLock start_lock;
  UniqueFd data_dir_lock;
};

/// The command line (`argc`, `argv` as main() got them), the environment,
/// the server and the folders this start will use; the exit status (with
/// its one line said): 2 for a command line that is refused, before
/// anything else is looked at, 1 when no folder for the single-instance
/// socket can be used.
std::variant<StartConfig, int> read_start_config(int argc, char** argv);

/// Hands off to a running instance (status 0) with the link of the command
/// line (a start with --hidden and no link hands off nothing and shows
/// nothing), or becomes the instance: the data directory checked and
/// locked. The exit status, its one line
/// said, when it may not run.
std::variant<InstanceClaim, int> become_instance(const StartConfig& config);

/// Everything that lives for the run, and the one order in which it goes.
class RunningApp {
 public:
  /// The window with its web view, the listener and the loop; nullptr only
  /// when there is no display (after the fatal line).
  static std::unique_ptr<RunningApp> build(const StartConfig& config, InstanceClaim claim);

  /// Runs the event loop until the program ends; its exit status.
  int run();

  /// The single-instance socket is closed, so that a start from then on
  /// does not hand off to an instance that is going; the window's size and
  /// the page's zoom are kept for the next run while both are still there;
  /// the tray icon leaves the panel (its owed menu replies flushed, its
  /// picture files removed) and the assistant list is dropped; the
  /// desktop's colour scheme is no longer followed; downloads under way are
  /// cancelled and leave nothing behind; the event loop closes its queue, so
  /// later posts from workers are refused, and removes its sources; the
  /// zoom, the find bar and the page's features let go of the view (a drop
  /// still being read answers no one); the window is destroyed with the web
  /// view widget inside; then the WebView object goes with its web context,
  /// and the pending update offer. Output is flushed last. The data
  /// directory's lock is left to the process's end.
  void tear_down();

 private:
  RunningApp() = default;

  InstanceClaim claim_;
  std::unique_ptr<InstanceListener> instance_listener_;
  std::string state_path_;
  RememberedState remembered_;
  std::unique_ptr<GtkEventLoop<AppEvent>> event_loop_;
  MainWindow main_window_;
  std::unique_ptr<WindowMemory> window_memory_;
  std::unique_ptr<WebView> web_view_;
  /// The page's features that attach to the web view; they go before it.
  std::unique_ptr<PasteCompletion> paste_completion_;
  std::unique_ptr<DropCompletion> drop_completion_;
  std::unique_ptr<FileDialog> file_dialog_;
  std::unique_ptr<MicrophoneWatch> microphone_;
  std::unique_ptr<MediaPermissions> media_permissions_;
  std::unique_ptr<Downloads> downloads_;
  std::unique_ptr<PageZoom> page_zoom_;
  std::unique_ptr<FindBar> find_bar_;
  std::unique_ptr<DesktopColourScheme> colour_scheme_;
  std::unique_ptr<Platform> platform_;
  AppState state_;
};

}  // namespace tolvi
