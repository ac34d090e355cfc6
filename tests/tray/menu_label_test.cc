/*
 * Checks escape_mnemonic in two ways for each label, against a literal result and by a round trip
 * through shown(), which models how a mnemonic label is displayed.
 */
#include "tray/menu_label.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvi {
namespace {

/// What a mnemonic label shows: "__" is one underscore, a lone "_" marks
/// the next character and is not shown.
std::string shown(const std::string& mnemonic) {
  std::string out;
  for (std::size_t i = 0; i < mnemonic.size(); ++i) {
    // In "bot__1" the first underscore is skipped and the second is output, which gives "bot_1"
    // back. The bound leaves a lone underscore at the very end in the output instead of indexing
    // past it.
    if (mnemonic[i] == '_' && i + 1 < mnemonic.size()) ++i;
    out += mnemonic[i];
  }
  return out;
}

TEST(EscapeMnemonic, DoublesEveryUnderscoreAndNothingElse) {
  struct Case {
    const char* name;
    std::string label;
    std::string escaped;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"no underscore", "Kelbor öffnen", "Kelbor öffnen"},
      {"inner", "bot_1", "bot__1"},
      {"leading and trailing", "_x_", "__x__"},
      {"a run", "a___b", "a______b"},
      {"only underscores", "__", "____"},
      {"other mnemonic-looking text", "&x %s \\_", "&x %s \\__"},
      {"multibyte text around it", "Ärger_öl · neu", "Ärger__öl · neu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.escaped, escape_mnemonic(c.label));
    EXPECT_EQ(c.label, shown(escape_mnemonic(c.label)));
  }
}

}  // namespace
}  // namespace tolvi
