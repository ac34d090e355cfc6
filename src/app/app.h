#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "loop/event_loop.h"
#include "page/ipc.h"
#include "tray/tray_icon.h"
#include "tray/tray_menu.h"
#include "tray/tray_state.h"
#include "update/update_status.h"

namespace tolvi {

/// The state that handle_event owns; no other thread touches it.
struct AppState {
  TrayState tray_state;
  /// Absent while there is no tray icon.
  std::unique_ptr<TrayIcon> tray;
  std::optional<UpdateStatus> pending_update;
  Clock::time_point tick_deadline{};
};

/// The platform as handle_event sees it: the main window, the page, the
/// desktop and the workers it starts. Implemented over GTK, WebKit and the
/// session bus; recorded by a fake in tests. Called on the main thread only.
class Shell {
 public:
  virtual ~Shell() = default;

  /// Shows, de-iconifies and (if it was already shown) focuses the window.
  /// A non-empty `activation_token` (from a launcher or a notification
  /// server, already validated) tells the desktop that the user asked for
  /// it, so that the window may take the focus; empty shows it as before.
  virtual void show_main_window(const std::string& activation_token) = 0;
  virtual void hide_main_window() = 0;
  /// Hidden counts as not visible; minimised counts as visible.
  virtual bool is_main_window_visible() = 0;
  /// Runs a script in the page; results and errors are ignored.
  virtual void run_in_page(const std::string& script) = 0;
  /// Runs a reply script in document `document`, and nowhere else: dropped
  /// once that document has gone.
  virtual void reply_in_page(DocumentId document, const std::string& script) = 0;

  /// A tray icon with the logo, the tooltip, `menu` and `label`; nullptr
  /// when the desktop offers no tray support.
  virtual std::unique_ptr<TrayIcon> create_tray(const std::vector<MenuItem>& menu,
                                                const std::string& label) = 0;
  // The next two block the main thread on the session bus; acceptable
  // because they wait for the bus daemon alone, never for another program
  // (tray/launcher_dbus.h says why).

  /// Whether a tray host (a status-notifier watcher) runs. Blocks.
  virtual bool tray_host_present() = 0;
  /// Broadcasts the launcher count. Blocks until sent.
  virtual void publish_badge(std::uint32_t count) = 0;
  /// Starts the periodic update check (once, at the loop's start).
  virtual void start_update_checker() = 0;
  /// Answers request `request_id` of document `document` with a Reply event.
  virtual void start_permission_check(std::uint64_t request_id, DocumentId document) = 0;
  virtual void show_notification(const ipc::Notify& note) = 0;
  /// Tells the user that a download was saved as `path` (a click shows it
  /// in the file manager), or that the download of `name` failed.
  virtual void show_download_notification(const event::DownloadEnded& download) = 0;
  /// Shows the downloads' progress on the launcher entry, or hides it.
  virtual void publish_download_progress(double fraction, bool is_visible) = 0;
  /// Shows `path` in the desktop's file manager (or opens its folder where
  /// none offers that); `activation_token` as for show_main_window.
  virtual void show_in_file_manager(const std::string& path,
                                    const std::string& activation_token) = 0;
  /// The page asked to install `pending_update` (already marked installing).
  virtual void start_installer(const UpdateStatus& status) = 0;
  virtual void open_download_page() = 0;
};

/// Handles one event on the main thread. `now` is the moment of handling.
void handle_event(const LoopEvent& event, AppState& state, LoopControl& control, Shell& shell,
                  Clock::time_point now);

/// The initial state, with the first tick due one interval after `now`.
AppState initial_app_state(Clock::time_point now);

/// Stores a state message and brings the tray and the launcher count in
/// line with it.
void apply_state(const ipc::State& message, AppState& state, Shell& shell);

}  // namespace tolvi
