#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "main/ipc.h"

namespace tolvi {

/// The arguments of one org.freedesktop.Notifications.Notify call, in the
/// order the call takes them; the bus adapter packs them as they are.
struct NotificationFields {
  std::string app_name;
  /// The id of the notification this one replaces on screen; 0 for a new one.
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  /// Pairs of action key and label.
  std::vector<std::string> actions;
  /// The hints, sent in this order: "desktop-entry", "suppress-sound".
  std::string desktop_entry;
  bool suppress_sound = false;
  /// In milliseconds; -1 leaves it to the notification service.
  std::int32_t expire_timeout = 0;

  bool operator==(const NotificationFields&) const = default;
};

/// The Notify arguments for the page's `note`, replacing `replaces_id`. The
/// notification carries the product's name and the desktop entry's icon,
/// offers the default action (a click on it opens the assistant), makes no
/// sound and stays as long as the service likes. A bus string ends at its
/// first NUL byte, so the title and body are cut there.
NotificationFields notification_fields(const ipc::Notify& note, std::uint32_t replaces_id);

/// The page's answer to a notification permission request: "granted" when
/// the notification service answered, else "unsupported".
std::string_view permission_answer(bool service_answered);

}  // namespace tolvi
