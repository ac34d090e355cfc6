#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "update/update_status.h"

namespace tolvi {

namespace event {

/// One message exactly as the page posted it.
struct PageMessage {
  std::string text;
  bool operator==(const PageMessage&) const = default;
};
/// The id of an activated menu item ("open" from the instance hand-off).
struct MenuCommand {
  std::string id;
  bool operator==(const MenuCommand&) const = default;
};
/// The assistant whose desktop notification was clicked.
struct OpenBot {
  std::string bot;
  bool operator==(const OpenBot&) const = default;
};
/// An answer text for the page's request `id`.
struct Reply {
  std::uint64_t id = 0;
  std::string answer;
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
