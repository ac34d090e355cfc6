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
/// The id of an activated menu item ("open" from the instance hand-off).
struct MenuCommand {
  std::string id;
  /// The activation token of a second start, for showing the window; empty
  /// for the tray menu's commands and for a start that brought none.
  std::string activation_token{};
  bool operator==(const MenuCommand&) const = default;
};
/// The assistant whose desktop notification was clicked.
struct OpenBot {
  std::string bot;
  /// The token the notification server sent with the click; empty when none.
  std::string activation_token{};
  bool operator==(const OpenBot&) const = default;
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

/// The shell's own event, posted from any thread through a LoopSender.
using AppEvent = std::variant<event::PageMessage, event::MenuCommand, event::OpenBot, event::Reply,
                              event::UpdateChanged, event::QuitForUpdate>;

}  // namespace tolvi
