/*
 * Checks the plain text substitution that readies the page's bridge script. Platform and version
 * are filled in first, then the prepared answers go into a single slot of the result. Both the
 * mechanism and the shipped template are tested, so an edit to the template that drops or doubles
 * a marker fails here.
 */
#include "page/bridge_script.h"

#include <gtest/gtest.h>

#include "base/product.h"
#include "page/assets.h"

namespace tolvi {
namespace {

TEST(BridgeScript, ReplacesEveryPlaceholderPlatformFirst) {
  EXPECT_EQ(
      "linux 0.3.0 linux 0.3.0",
      prepare_bridge_script("__PLATFORM__ __VERSION__ __PLATFORM__ __VERSION__", "linux", "0.3.0"));
  // Plain substitution: a platform text that spells the other placeholder is
  // replaced in the second pass.
  EXPECT_EQ("x0.3.0", prepare_bridge_script("__PLATFORM__", "x__VERSION__", "0.3.0"));
  EXPECT_EQ("\"quoted\" stays", prepare_bridge_script("\"quoted\" stays", "linux", "0.3.0"));
}

TEST(BridgeScript, ShippedTemplateLeavesNoPlaceholder) {
  const std::string script =
      prepare_bridge_script(assets::BRIDGE_TEMPLATE, PLATFORM_NAME, CURRENT_VERSION);
  EXPECT_EQ(std::string::npos, script.find("__PLATFORM__"));
  EXPECT_EQ(std::string::npos, script.find("__VERSION__"));
  // The quotes are part of the search: the template itself has to put the placeholders inside
  // string literals, because substitution adds none.
  EXPECT_NE(std::string::npos, script.find("\"linux\""));
  EXPECT_NE(std::string::npos, script.find("\"0.3.0\""));
  // The version is spelled out here and in the search above, so both must change when
  // CURRENT_VERSION does.
  EXPECT_EQ("0.3.0", CURRENT_VERSION);
}

TEST(BridgeScript, PreparedAnswersFillTheShippedTemplatesOneSlot) {
  const std::string bridge =
      prepare_bridge_script(assets::BRIDGE_TEMPLATE, PLATFORM_NAME, CURRENT_VERSION);
  const std::size_t slot = bridge.find(PREPARED_ANSWERS_SLOT);
  // The position serves as an offset below, so the test stops if the slot is absent.
  ASSERT_NE(std::string::npos, slot);
  EXPECT_EQ(std::string::npos, bridge.find(PREPARED_ANSWERS_SLOT, slot + 1));

  const std::string answers = R"({"update":null,"permission":"granted","checkedAt":17})";
  const std::string prepared = with_prepared_answers(bridge, answers);
  EXPECT_EQ(std::string::npos, prepared.find("prepared answers"));
  // The text on both sides of the slot must survive byte for byte.
  EXPECT_EQ(bridge.substr(0, slot) + answers + bridge.substr(slot + PREPARED_ANSWERS_SLOT.size()),
            prepared);
}

TEST(ReplaceAll, HandlesAdjacentAndOverlappingCandidates) {
  EXPECT_EQ("bb", replace_all("aa", "a", "b"));
  // Matching runs from the left and resumes after each match: "aa" is taken at 0, and the single
  // "a" left over no longer matches.
  EXPECT_EQ("xa", replace_all("aaa", "aa", "x"));
  EXPECT_EQ("", replace_all("", "a", "b"));
}

}  // namespace
}  // namespace tolvi
