#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace tolvi {

/// Turns spell checking in text fields on for the languages of
/// `language_names` (as g_get_language_names lists them) that have a
/// dictionary installed; WebKit leaves out, silently, those without one.
/// Without any such language spell checking stays off; a locale with no
/// language at all (C, POSIX) does not even load the spell checker.
void start_spell_checking(WebKitWebContext* context,
                          const std::vector<std::string>& language_names);

/// The names of the user's locale, most wanted first (g_get_language_names).
std::vector<std::string> locale_language_names();

}  // namespace tolvi
