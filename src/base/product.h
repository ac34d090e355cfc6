#pragma once

#include <string_view>

namespace tolvi {

/// The desktop's name for the shell: its desktop entry, program name and
/// launcher entry.
inline constexpr std::string_view APP_ID = "de.tolvi.Tolvi";
/// The product's name as the user reads it (tray tooltip, menu, notifications).
inline constexpr std::string_view PRODUCT_NAME = "Kelbor";
/// The main window's title.
inline constexpr std::string_view WINDOW_TITLE = "Tolvi";
inline constexpr std::string_view PLATFORM_NAME = "linux";

/// From the build settings.
extern const std::string_view CURRENT_VERSION;
extern const std::string_view DEFAULT_SERVER_URL;
extern const std::string_view DOWNLOAD_PAGE;
/// The architecture in release manifest addresses.
extern const std::string_view BUILD_ARCH;

}  // namespace tolvi
