#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/app_event.h"
#include "app/command_line.h"
#include "desktop/launcher.h"
#include "desktop/notification_permission.h"
#include "desktop/notifications.h"
#include "loop/event_loop.h"
#include "page/ipc.h"
#include "page/script_delivery.h"
#include "tray/tray_menu.h"
#include "tray/tray_state.h"
#include "update/update_status.h"

namespace tolvi {

/// How often the page hears "tolvi:tick" while the window is hidden.
inline constexpr std::chrono::seconds TICK_INTERVAL{15};

/// A permission answer and when it was asked (the wall clock in
/// milliseconds since 1970, as the page's Date.now() counts).
struct PreparedPermission {
  std::string answer;
  std::int64_t checked_at_ms = 0;
  bool operator==(const PreparedPermission&) const = default;
};

/// The state that handle_event owns; no other thread touches it.
struct AppState {
  TrayState tray_state;
  std::optional<UpdateStatus> pending_update;
  Clock::time_point tick_deadline{};
  /// The program's own start (the tray icon, the update check) has come.
  bool is_started = false;
  /// The page records from the microphone.
  bool is_microphone_in_use = false;
  /// Whether a document of the server has finished loading, so that the
  /// page listens for its events.
  bool has_page_loaded = false;
  /// Links for the page that came before it had loaded, oldest first; each
  /// is raised once, when it has.
  std::vector<std::string> links_for_page;
  /// The notification service's latest answer asked for the documents to
  /// come, which they give to their first calls while they load.
  std::optional<PreparedPermission> prepared_permission;
  /// The prepared answers the documents to come were last given
  /// (prepared_answers_json), so that they are given again only when they
  /// change.
  std::string given_answers_json;
};

/// What an event needs of the program's own start.
enum class StartStep {
  /// The start has come already.
  Done,
  /// Not now: the event is handled with what is known, and the start comes
  /// when it comes (after the page has loaded, or at the loop's fallback).
  Deferred,
  /// The start comes now, before the event is handled.
  Due,
};

/// What `event` needs of the program's start, decided beside each event's
/// handling: the page's messages, the answers to them and what the page
/// records never wait for the start, so that the page's first calls are
/// answered at once (the start shows what they left); an end asked for by a
/// signal needs nothing the start makes; everything else (a second start, a
/// click on a notification, a close request, a download, the updater) finds
/// the program started, as it always has.
StartStep start_step(const AppLoopEvent& event, bool is_started);

/// The events to hand to handle_event for `event`, in order: the program's
/// own start first where the event needs it (start_step), then the event
/// itself. Each is handled with facts asked afresh, since the start changes
/// them (a tray icon is made), and none after one that ends the loop.
std::vector<AppLoopEvent> events_to_handle(const AppLoopEvent& event, bool is_started);

/// What handle_event needs to know of the platform, asked before each call.
struct Facts {
  /// Hidden counts as not visible; minimised counts as visible.
  bool is_window_visible = true;
  /// A tray icon exists (it was made and not removed).
  bool has_tray = false;
  /// A tray host (a status-notifier watcher) runs. Asked of the bus only for
  /// a close request while a tray icon exists, the one case that needs it.
  bool has_tray_host = false;
  /// The wall clock, in milliseconds since 1970.
  std::int64_t wall_clock_ms = 0;
};

/// What handle_event asks of the platform, as values; the platform carries
/// them out in order on the main thread.
namespace effect {

/// Shows, de-iconifies and (if it was already shown) focuses the window. A
/// non-empty `activation_token` (from a launcher or a notification server,
/// already validated) tells the desktop that the user asked for it.
struct ShowWindow {
  std::string activation_token;
  bool operator==(const ShowWindow&) const = default;
};
struct HideWindow {
  bool operator==(const HideWindow&) const = default;
};
/// Raises the page event `name` with `json_detail` in the current document.
struct RaisePageEvent {
  std::string name;
  std::string json_detail;
  bool operator==(const RaisePageEvent&) const = default;
};
/// Settles request `id` of document `document` with `json_value`; dropped
/// once that document has gone.
struct ReplyToPage {
  DocumentId document = 0;
  std::uint64_t id = 0;
  std::string json_value;
  bool operator==(const ReplyToPage&) const = default;
};
/// Makes the tray icon with the logo, the tooltip, `menu` and `label`. Where
/// the desktop offers no tray, nothing is made (Facts::has_tray stays false)
/// and a TrayUnavailable event comes back.
struct ShowTray {
  std::vector<MenuItem> menu;
  std::string label;
  bool operator==(const ShowTray&) const = default;
};
struct SetTrayMenu {
  std::vector<MenuItem> menu;
  bool operator==(const SetTrayMenu&) const = default;
};
/// Empty text clears the label.
struct SetTrayLabel {
  std::string label;
  bool operator==(const SetTrayLabel&) const = default;
};
struct RemoveTray {
  bool operator==(const RemoveTray&) const = default;
};
/// Broadcasts the launcher count.
struct PublishBadge {
  std::uint32_t count = 0;
  bool operator==(const PublishBadge&) const = default;
};
/// Starts the periodic update check (once, at the loop's start).
struct StartUpdateChecker {
  bool operator==(const StartUpdateChecker&) const = default;
};
/// Asks the notification service; the answer comes back as a Reply event.
struct CheckPermission {
  NotificationPermissionRequest request;
  bool operator==(const CheckPermission&) const = default;
};
struct ShowNotification {
  PageNotification note;
  bool operator==(const ShowNotification&) const = default;
};
/// Tells the user that a download was saved (a click shows it) or failed.
struct ShowDownloadNotice {
  DownloadNotice notice;
  bool operator==(const ShowDownloadNotice&) const = default;
};
/// Shows the downloads' progress on the launcher entry, or hides it.
struct ShowLauncherProgress {
  LauncherProgress progress;
  bool operator==(const ShowLauncherProgress&) const = default;
};
/// Shows `path` in the desktop's file manager (or opens its folder where
/// none offers that); `activation_token` as for ShowWindow.
struct ShowInFileManager {
  std::string path;
  std::string activation_token;
  bool operator==(const ShowInFileManager&) const = default;
};
/// Installs `offer` (already marked installing).
struct StartInstaller {
  UpdateStatus offer;
  bool operator==(const StartInstaller&) const = default;
};
/// Opens the product's download page in the browser.
struct OpenDownloadPage {
  bool operator==(const OpenDownloadPage&) const = default;
};
/// Asks whether tolvi starts at login, for request `id` of document
/// `document`; the answer comes back as a StartAtLoginAnswered event.
struct CheckStartAtLogin {
  DocumentId document = 0;
  std::uint64_t id = 0;
  bool operator==(const CheckStartAtLogin&) const = default;
};
/// Turns the start at login on or off for request `id` of document
/// `document`; the state that results comes back as a StartAtLoginAnswered
/// event.
struct SetStartAtLogin {
  DocumentId document = 0;
  std::uint64_t id = 0;
  bool on = false;
  bool operator==(const SetStartAtLogin&) const = default;
};

/// Gives the documents that start from now on `answers_json` (the
/// bridge's prepared answers) to answer their first calls with.
struct PrepareAnswers {
  std::string answers_json;
  bool operator==(const PrepareAnswers&) const = default;
};

/// The tray icon's tooltip; empty text gives back the product's name.
struct SetTrayTooltip {
  std::string text;
  bool operator==(const SetTrayTooltip&) const = default;
};

}  // namespace effect

using Effect =
    std::variant<effect::ShowWindow, effect::HideWindow, effect::RaisePageEvent,
                 effect::ReplyToPage, effect::ShowTray, effect::SetTrayMenu, effect::SetTrayLabel,
                 effect::RemoveTray, effect::PublishBadge, effect::StartUpdateChecker,
                 effect::CheckPermission, effect::ShowNotification, effect::ShowDownloadNotice,
                 effect::ShowLauncherProgress, effect::ShowInFileManager, effect::StartInstaller,
                 effect::OpenDownloadPage, effect::SetTrayTooltip, effect::CheckStartAtLogin,
                 effect::SetStartAtLogin, effect::PrepareAnswers>;
using Effects = std::vector<Effect>;

/// Handles one event on the main thread: changes `state`, tells the loop
/// when to wake or to end through `control`, and returns what the platform
/// is to do, in order, ending with the prepared answers where the event
/// changed them. `now` is the moment of handling.
Effects handle_event(const AppLoopEvent& event, AppState& state, const Facts& facts,
                     LoopControl& control, Clock::time_point now);

/// The initial state, with the first tick due one interval after `now` and
/// this start's own `link` (empty for none) waiting for the page to load, as
/// a second start's does.
AppState initial_app_state(Clock::time_point now, const std::string& link = "");

/// Whether the window stays out of sight as the program is built: a start
/// at login waits in the tray, but only where the panel shows the tray icon
/// that brings the window back; a link is shown in any case.
/// `is_tray_host_registered` is asked only where it decides, since it costs
/// a bus round trip.
bool starts_out_of_sight(const CommandLine& command_line,
                         const std::function<bool()>& is_tray_host_registered);

/// What the platform does as the program is built, before the loop runs:
/// asks the notification service for the first document, which is on its
/// way, so that the answer is there when the document starts.
Effects launch_effects();

/// The answers a document that starts now gives its first calls while it
/// loads, as the bridge takes them: {"update": offer or null} and, once the
/// service has answered, "permission" and "checkedAt".
std::string prepared_answers_json(const AppState& state);

}  // namespace tolvi
