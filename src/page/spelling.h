#pragma once

#include <string>
#include <vector>

namespace tolvi {

/// The languages to check spelling in for the user's locale, as the web
/// view's spell checker names them ("de_DE"), most wanted first. From
/// `language_names` as GLib lists them ("de_DE.UTF-8", "de_DE", "de", "C"):
/// each name without its codeset and modifier, once, leaving out "C" and
/// "POSIX". The checker keeps those it has a dictionary for.
std::vector<std::string> spell_checking_languages(const std::vector<std::string>& language_names);

}  // namespace tolvi
