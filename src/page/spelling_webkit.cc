#include "page/spelling_webkit.h"

#include "page/spelling.h"

namespace tolvi {

void start_spell_checking(WebKitWebContext* context,
                          const std::vector<std::string>& language_names) {
  const std::vector<std::string> languages = spell_checking_languages(language_names);
  if (languages.empty()) return;
  std::vector<const char*> list;
  list.reserve(languages.size() + 1);
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  // Only the languages with a dictionary are loaded; without any, checking
  // stays off and nothing changes for the user.
  const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
  if (loaded != nullptr && loaded[0] != nullptr) {
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
  }
}

std::vector<std::string> locale_language_names() {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    names.emplace_back(*name);
  }
  return names;
}

}  // namespace tolvi
