/*
 * Fills in the bridge script by plain text substitution, each step being a pass of replace_all
 * over the whole text.
 */
#include "page/bridge_script.h"

namespace tolvi {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t found = text.find(from, start);
    if (found == std::string_view::npos) break;
    out.append(text.substr(start, found - start));
    out.append(to);
    // Continues after the match, so text just inserted is not searched again; an empty `from`
    // would never advance.
    start = found + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string prepare_bridge_script(std::string_view script_template, std::string_view platform,
                                  std::string_view version) {
  // The second pass also sees the inserted platform text.
  return replace_all(replace_all(script_template, "__PLATFORM__", platform), "__VERSION__",
                     version);
}

std::string with_prepared_answers(std::string_view bridge, std::string_view answers_json) {
  return replace_all(bridge, PREPARED_ANSWERS_SLOT, answers_json);
}

}  // namespace tolvi
