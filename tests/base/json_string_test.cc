/*
 * Checks that json_string puts text in quotes and escapes only what JSON requires, leaving DEL,
 * the slash and UTF-8 bytes as they are.
 */
#include "base/json_string.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvi {
namespace {

TEST(JsonString, EscapesOnlyQuotesBackslashesAndControls) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"granted", R"("granted")"},
      {"\"\\\n", R"("\"\\\n")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\x01\x1b\x1f", R"("\u0001\u001b\u001f")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"/ \x7f", "\"/ \x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\xe2\x80\xa8\xe2\x80\xa9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(c.json, json_string(c.text));
  }
}

TEST(JsonString, QuoteBackslashLineFeedGivesEightCharacters) {
  // Two enclosing quotes and three escapes of two characters each: 2 + 3 * 2 = 8.
  EXPECT_EQ(8u, json_string("\"\\\n").size());
}

}  // namespace
}  // namespace tolvi
