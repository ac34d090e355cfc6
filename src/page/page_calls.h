#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_string.h"

namespace tolvi {

/// The script that settles the page's request `id` with `json_value`.
std::string reply_script(std::uint64_t id, std::string_view json_value);

/// The script that dispatches the CustomEvent `name` on window with
/// `json_detail` as its detail.
std::string event_script(std::string_view name, std::string_view json_detail);

/// Event names the shell raises in the page.
namespace page_event {
inline constexpr std::string_view OPEN_BOT = "tolvi:open-bot";
inline constexpr std::string_view OPEN_SETTINGS = "tolvi:open-settings";
inline constexpr std::string_view NOTIFICATIONS = "tolvi:notifications";
inline constexpr std::string_view TICK = "tolvi:tick";
inline constexpr std::string_view UPDATE = "tolvi:update";
inline constexpr std::string_view OPEN_URL = "tolvi:open-url";
}  // namespace page_event

}  // namespace tolvi
