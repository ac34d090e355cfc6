#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "update/update_status.h"

namespace tolvi {

/// Which top-level document of the view something belongs to. Every
/// document the view commits, and every end of its web process, makes a new
/// one; 0 is none.
using DocumentId = std::uint64_t;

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
/// The downloads under way as the launcher shows them: their mean progress
/// from 0 to 1, hidden once none is left.
struct DownloadProgress {
  double fraction = 0.0;
  bool is_visible = false;
  bool operator==(const DownloadProgress&) const = default;
};
/// A download has ended: saved as `path`, whose file name is `name`, or
/// failed (`path` empty, `name` the name it would have had).
struct DownloadEnded {
  std::string name;
  std::string path;
  bool is_saved = false;
  bool operator==(const DownloadEnded&) const = default;
};
/// The notification of a saved download was clicked: show the file.
struct ShowDownload {
  std::string path;
  /// The token the notification server sent with the click; empty when none.
  std::string activation_token{};
  bool operator==(const ShowDownload&) const = default;
};
/// An answer text for request `id` of document `document`.
struct Reply {
  std::uint64_t id = 0;
  std::string answer;
  DocumentId document = 0;
  bool operator==(const Reply&) const = default;
};
struct UpdateChanged {
  UpdateStatus status;
  bool operator==(const UpdateChanged&) const = default;
};
struct QuitForUpdate {
  bool operator==(const QuitForUpdate&) const = default;
};

}  // namespace event

/// The shell's own event, posted through a LoopSender: by workers, and on
/// the main thread by the window, the tray menu and the page alike, so that
/// every event reaches the handler the same way and in the order it came.
using AppEvent =
    std::variant<event::PageMessage, event::MenuCommand, event::ShowWindow, event::OpenBot,
                 event::CloseRequested, event::DownloadProgress, event::DownloadEnded,
                 event::ShowDownload, event::Reply, event::UpdateChanged, event::QuitForUpdate>;

}  // namespace tolvi
