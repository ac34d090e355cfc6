/*
 * Checks how spell_checking_languages turns a list of locale names into dictionary languages.
 */
#include "page/spelling.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

TEST(Spelling, LanguagesComeFromTheLocaleWithoutCodesetModifierOrTheCLocale) {
  struct Case {
    const char* name;
    std::vector<std::string> language_names;
    std::vector<std::string> languages;
  };
  // Order of first appearance is kept and repeats go: "de_DE.UTF-8" and "de_DE" both give one
  // "de_DE". Names with nothing before the codeset, such as ".UTF-8", are skipped.
  const Case cases[] = {
      {"German in Germany", {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE", "de"}},
      {"a modifier",
       {"ca_ES.UTF-8@valencia", "ca_ES@valencia", "ca_ES", "ca", "C"},
       {"ca_ES", "ca"}},
      {"LANGUAGE with two languages",
       {"pt_BR", "pt", "en_GB", "en", "C"},
       {"pt_BR", "pt", "en_GB", "en"}},
      {"the C locale", {"C.UTF-8", "C"}, {}},
      {"POSIX", {"POSIX", "C"}, {}},
      {"nothing", {}, {}},
      {"an empty name", {"", ".UTF-8", "en_US"}, {"en_US"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.languages, spell_checking_languages(c.language_names));
  }
}

}  // namespace
}  // namespace tolvi
