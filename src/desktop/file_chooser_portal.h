#pragma once

#include <string>
#include <string_view>

namespace tolvi {

/// The well-known name of the desktop portal.
inline constexpr const char* PORTAL_BUS_NAME = "org.freedesktop.portal.Desktop";

/// The object path of the portal request that a caller with bus name
/// `unique_name` (":1.42") makes with `handle_token`: the portal's own rule,
/// so that the caller can listen for the answer before it asks.
std::string portal_request_path(std::string_view unique_name, std::string_view handle_token);

/// The title of the file dialog for one file or for several.
std::string file_chooser_title(bool is_multiple);

}  // namespace tolvi
