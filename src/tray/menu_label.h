#pragma once

#include <string>
#include <string_view>

namespace tolvi {

/// A menu label as mnemonic text: GTK and the panels that read the menu
/// over dbusmenu take "_x" as "underline x" and drop the underscore, so
/// every underscore is doubled and the label shows as written.
std::string escape_mnemonic(std::string_view label);

}  // namespace tolvi
