#pragma once

#include <string>
#include <string_view>

namespace tolvi {

/// Replaces every "__PLATFORM__" with `platform`, then every "__VERSION__"
/// with `version`: plain text substitution, no escaping.
std::string prepare_bridge_script(std::string_view script_template, std::string_view platform,
                                  std::string_view version);

/// Replaces every occurrence of `from` (non-empty) in `text` with `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace tolvi
