/*
 * Checks, character for character, the JavaScript that reply_script and event_script build. The
 * last argument goes into the script as it stands, so a string has to pass through json_string
 * first, while null and false are given bare.
 */
#include "page/page_calls.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

TEST(PageCalls, ReplyTextIsExact) {
  EXPECT_EQ(R"(window.tolviDesktop?.reply(3, "granted"))", reply_script(3, json_string("granted")));
  EXPECT_EQ("window.tolviDesktop?.reply(0, null)", reply_script(0, "null"));
  EXPECT_EQ("window.tolviDesktop?.reply(18446744073709551615, null)",
            reply_script(18446744073709551615ull, "null"));
}

TEST(PageCalls, EventTextIsExact) {
  EXPECT_EQ(R"(window.dispatchEvent(new CustomEvent("tolvi:open-settings", { detail: null })))",
            event_script(page_event::OPEN_SETTINGS, "null"));
  // The quote inside a"b must come out escaped, or it would end the script's string early.
  EXPECT_EQ(R"(window.dispatchEvent(new CustomEvent("tolvi:open-bot", { detail: "a\"b" })))",
            event_script(page_event::OPEN_BOT, json_string("a\"b")));
  EXPECT_EQ(R"(window.dispatchEvent(new CustomEvent("tolvi:notifications", { detail: false })))",
            event_script(page_event::NOTIFICATIONS, "false"));
}

}  // namespace
}  // namespace tolvi
