#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "desktop/launcher.h"
#include "desktop/notification_permission.h"
#include "desktop/notifications.h"
#include "loop/event_loop.h"
#include "loop/event_queue.h"
#include "page/script_delivery.h"
#include "update/update_status.h"

namespace tolvi {

/// The kinds of AppEvent. Facts that a lower room already names keep its
/// type: a download's end is its DownloadNotice, its progress what the
/// launcher shows, a permission answer the worker's PermissionReply.
namespace event {

/// One message exactly as the page posted it, from document `document`.
struct PageMessage {
  std::string text;
  DocumentId document = 0;
  bool operator==(const PageMessage&) const = default;
};
/// The id of an activated tray menu item.
struct MenuCommand {
  std::string id;
  bool operator==(const MenuCommand&) const = default;
};
/// A second start asks for the window.
struct ShowWindow {
  /// The activation token its launcher gave it; empty when none.
  std::string activation_token;
  bool operator==(const ShowWindow&) const = default;
};
/// The assistant whose desktop notification was clicked.
struct OpenBot {
  std::string bot;
  /// The token the notification server sent with the click; empty when none.
  std::string activation_token{};
  bool operator==(const OpenBot&) const = default;
};
/// The desktop asked to close the main window.
struct CloseRequested {
  bool operator==(const CloseRequested&) const = default;
};
/// The downloads under way as the launcher shows them.
using DownloadProgress = LauncherProgress;
/// A download has ended, saved or failed.
using DownloadEnded = DownloadNotice;
/// The notification of a saved download was clicked: show the file.
struct ShowDownload {
  std::string path;
  /// The token the notification server sent with the click; empty when none.
  std::string activation_token{};
  bool operator==(const ShowDownload&) const = default;
};
/// An answer text for a request of the page.
using Reply = PermissionReply;
/// A newer release was found, or the installation of an offer failed.
struct UpdateChanged {
  UpdateStatus status;
  bool operator==(const UpdateChanged&) const = default;
};
/// The swap script runs: the program ends so that it can be replaced.
struct QuitForUpdate {
  bool operator==(const QuitForUpdate&) const = default;
};
/// A link for the page: from this start's command line, or handed over by a
/// second start.
struct OpenUrl {
  /// Exactly as given (see check_link).
  std::string link;
  /// The token the second start's launcher gave it; empty when none.
  std::string activation_token{};
  bool operator==(const OpenUrl&) const = default;
};
/// A document of the server has finished loading: the page's own scripts
/// have run and listen for its events.
struct PageLoaded {
  bool operator==(const PageLoaded&) const = default;
};

/// The view started loading a top-level document (a reload too), which
/// will find the answers prepared for it.
struct PageLoadStarted {
  bool operator==(const PageLoadStarted&) const = default;
};

/// The page started or stopped recording from the microphone.
struct MicrophoneChanged {
  bool is_in_use = false;
  bool operator==(const MicrophoneChanged&) const = default;
};

/// No tray icon could be made (the desktop offers no tray support).
struct TrayUnavailable {
  bool operator==(const TrayUnavailable&) const = default;
};

/// Whether tolvi starts at login, as request `id` of document `document`
/// asked or left it.
struct StartAtLoginAnswered {
  DocumentId document = 0;
  std::uint64_t id = 0;
  bool is_on = false;
  bool operator==(const StartAtLoginAnswered&) const = default;
};

}  // namespace event

/// The program's own event, posted to the loop: by workers, and on the main
/// thread by the window, the tray menu and the page alike, so that every
/// event reaches the handler the same way and in the order it came.
using AppEvent =
    std::variant<event::PageMessage, event::MenuCommand, event::ShowWindow, event::OpenBot,
                 event::CloseRequested, event::DownloadProgress, event::DownloadEnded,
                 event::ShowDownload, event::Reply, event::UpdateChanged, event::QuitForUpdate,
                 event::MicrophoneChanged, event::OpenUrl, event::PageLoaded,
                 event::PageLoadStarted, event::TrayUnavailable, event::StartAtLoginAnswered>;

/// What the event loop hands to handle_event.
using AppLoopEvent = LoopEvent<AppEvent>;

/// The handle through which any thread posts an AppEvent.
using AppSender = LoopSender<AppEvent>;

}  // namespace tolvi
