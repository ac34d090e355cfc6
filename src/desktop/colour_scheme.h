#pragma once

#include <cstdint>
#include <string_view>

namespace tolvi {

/// The desktop's colour-scheme preference: what the desktop portal's
/// org.freedesktop.appearance color-scheme, or GNOME's color-scheme setting,
/// asks of programs.
enum class ColourScheme {
  /// No preference: the toolkit's own look, light unless GTK itself is set
  /// to prefer a dark theme.
  Default,
  Dark,
  Light,
};

inline constexpr std::string_view APPEARANCE_NAMESPACE = "org.freedesktop.appearance";
inline constexpr std::string_view COLOUR_SCHEME_KEY = "color-scheme";

/// The portal's number: 1 dark, 2 light; 0 (no preference) and every number
/// the portal may add later are the default.
ColourScheme colour_scheme_from_portal(std::uint32_t value);

/// The name a value of GNOME's org.gnome.desktop.interface color-scheme key
/// has: "prefer-dark", "prefer-light"; "default" and any other name are the
/// default.
ColourScheme colour_scheme_from_setting(std::string_view name);

/// Whether a portal setting (its namespace and key, as SettingChanged names
/// them) is the colour scheme.
bool is_colour_scheme_setting(std::string_view setting_namespace, std::string_view key);

/// The portal Settings method that reads one value, by the interface's
/// version: ReadOne from version 2 on, Read before (whose answer wraps the
/// value in one more variant).
std::string_view settings_read_method(std::uint32_t interface_version);

/// Whether GTK is to prefer its dark theme under `scheme`, given whether it
/// did so by its own settings before the desktop's scheme was applied.
bool prefers_dark_theme(ColourScheme scheme, bool toolkit_prefers_dark);

}  // namespace tolvi
