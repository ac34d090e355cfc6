/*
 * Pins the exact JavaScript text sent to the page for replies and events, and the JSON string
 * quoting that text relies on.
 */
#include "main/page_calls.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

TEST(JsonString, EscapesOnlyQuotesBackslashesAndControls) {
  struct Case {
    std::string text;
    std::string json;
  };
  // The length 3 keeps the NUL inside the string, which a plain literal would cut off. DEL and
  // UTF-8 bytes, U+2028 and U+2029 included, pass through unchanged.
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

// Each of the three characters becomes two, and the enclosing quotes add two: 3 * 2 + 2 = 8.
TEST(JsonString, QuoteBackslashLineFeedGivesEightCharacters) {
  EXPECT_EQ(8u, json_string("\"\\\n").size());
}

// The second argument goes in verbatim, so a string must pass through json_string first while null
// stays bare. The largest 64-bit number must print unsigned and in full.
TEST(PageCalls, ReplyTextIsExact) {
  EXPECT_EQ(R"(window.tolviDesktop?.reply(3, "granted"))", reply_script(3, json_string("granted")));
  EXPECT_EQ("window.tolviDesktop?.reply(0, null)", reply_script(0, "null"));
  EXPECT_EQ("window.tolviDesktop?.reply(18446744073709551615, null)",
            reply_script(18446744073709551615ull, "null"));
}

TEST(PageCalls, EventTextIsExact) {
  EXPECT_EQ(R"(window.dispatchEvent(new CustomEvent("tolvi:open-settings", { detail: null })))",
            event_script(page_event::OPEN_SETTINGS, "null"));
  EXPECT_EQ(R"(window.dispatchEvent(new CustomEvent("tolvi:open-bot", { detail: "a\"b" })))",
            event_script(page_event::OPEN_BOT, json_string("a\"b")));
  EXPECT_EQ(R"(window.dispatchEvent(new CustomEvent("tolvi:notifications", { detail: false })))",
            event_script(page_event::NOTIFICATIONS, "false"));
}

}  // namespace
}  // namespace tolvi
