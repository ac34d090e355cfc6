#pragma once

#include <string>
#include <string_view>

namespace tolvi {

/// Replaces every "__PLATFORM__" with `platform`, then every "__VERSION__"
/// with `version`: plain text substitution, no escaping.
std::string prepare_bridge_script(std::string_view script_template, std::string_view platform,
                                  std::string_view version);

/// Where the bridge script takes the answers prepared for a document: a
/// JavaScript expression that is null until filled in.
inline constexpr std::string_view PREPARED_ANSWERS_SLOT = "/* prepared answers */ null";

/// The bridge script `bridge` with `answers_json` (a JSON object) in place
/// of its prepared answers.
std::string with_prepared_answers(std::string_view bridge, std::string_view answers_json);

/// Replaces every occurrence of `from` (non-empty) in `text` with `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace tolvi
