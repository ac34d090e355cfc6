#include "page/spelling.h"

#include <algorithm>

namespace tolvi {

std::vector<std::string> spell_checking_languages(const std::vector<std::string>& language_names) {
  std::vector<std::string> languages;
  for (const std::string& name : language_names) {
    // "ll_CC.codeset@modifier": the codeset and the modifier say nothing
    // about the dictionary.
    std::string language = name.substr(0, name.find_first_of(".@"));
    if (language.empty() || language == "C" || language == "POSIX") continue;
    if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
      languages.push_back(std::move(language));
    }
  }
  return languages;
}

}  // namespace tolvi
