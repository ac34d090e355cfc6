/*
 * Maps the portal's number or GNOME's name to one scheme, and a scheme to GTK's dark preference;
 * unknown input falls back to the default instead of failing.
 */
#include "desktop/colour_scheme.h"

namespace tolvi {

ColourScheme colour_scheme_from_portal(std::uint32_t value) {
  switch (value) {
    case 1:
      return ColourScheme::Dark;
    case 2:
      return ColourScheme::Light;
    default:
      return ColourScheme::Default;
  }
}

ColourScheme colour_scheme_from_setting(std::string_view name) {
  if (name == "prefer-dark") return ColourScheme::Dark;
  if (name == "prefer-light") return ColourScheme::Light;
  return ColourScheme::Default;
}

bool is_colour_scheme_setting(std::string_view setting_namespace, std::string_view key) {
  return setting_namespace == APPEARANCE_NAMESPACE && key == COLOUR_SCHEME_KEY;
}

std::string_view settings_read_method(std::uint32_t interface_version) {
  return interface_version >= 2 ? "ReadOne" : "Read";
}

bool prefers_dark_theme(ColourScheme scheme, bool toolkit_prefers_dark) {
  switch (scheme) {
    case ColourScheme::Dark:
      return true;
    case ColourScheme::Light:
      return false;
    case ColourScheme::Default:
      return toolkit_prefers_dark;
  }
  // Reached only with a value that is none of the enumerators. The switch has no default label, so
  // compilers can warn when a new enumerator is not handled.
  return toolkit_prefers_dark;
}

}  // namespace tolvi
