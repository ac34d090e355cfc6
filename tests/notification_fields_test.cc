/*
 * Checks how a note's texts turn into the fields of a desktop notification, and what the page is
 * told about permission. The title and body are cut at a NUL and the replaced id is passed
 * through, while the remaining fields must stay constant. The action key placed in those fields
 * has to be one that the table of waiting notifications accepts, so the two are exercised
 * together.
 */
#include "main/notification_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "main/notification_table.h"

namespace tolvi {
namespace {

using namespace std::string_literals;

TEST(NotificationFields, TitleAndBodyEndAtTheFirstNul) {
  struct Case {
    const char* name;
    std::string text;
    std::string sent;
  };
  // The s suffix keeps the bytes after a NUL in the literal. Without it the string would already
  // end there, and the cases with a NUL would pass even if nothing were cut.
  const Case cases[] = {
      {"plain", "Hallo", "Hallo"},
      {"empty", "", ""},
      {"quotes, lines and markup kept", "\"Ada\"\nline 2 <b>&</b>", "\"Ada\"\nline 2 <b>&</b>"},
      {"inner nul", "ab\0cd"s, "ab"},
      {"leading nul", "\0cd"s, ""},
      {"trailing nul", "ab\0"s, "ab"},
      {"two nuls", "a\0b\0c"s, "a"},
      {"multibyte text", "Grüße · neu", "Grüße · neu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each text is tried in both places beside a fixed neighbour, which shows that cutting one
    // leaves the other whole.
    const NotificationFields as_title = notification_fields({c.text, "body", "x"}, 0);
    EXPECT_EQ(c.sent, as_title.summary);
    EXPECT_EQ("body", as_title.body);
    const NotificationFields as_body = notification_fields({"title", c.text, "x"}, 0);
    EXPECT_EQ("title", as_body.summary);
    EXPECT_EQ(c.sent, as_body.body);
  }
}

TEST(NotificationFields, OnlyTheTextsAndTheReplacedIdDependOnTheNote) {
  const NotificationFields first = notification_fields({"T1", "B1", "x"}, 0);
  for (const std::uint32_t replaces_id : {0u, 1u, 7u, 4294967295u}) {
    SCOPED_TRACE(replaces_id);
    NotificationFields fields = notification_fields({"T2", "B2", "another bot"}, replaces_id);
    EXPECT_EQ(replaces_id, fields.replaces_id);
    // The three fields that may differ are overwritten with those of the first note, so the
    // comparison of the whole value fails if any other compared field follows the note, such as
    // its third text.
    fields.replaces_id = first.replaces_id;
    fields.summary = first.summary;
    fields.body = first.body;
    EXPECT_EQ(first, fields);
  }
}

TEST(NotificationFields, AClickOnTheOfferedActionOpensTheAssistant) {
  const NotificationFields fields = notification_fields({"T", "B", "x"}, 0);
  // Actions come as key and label pairs; the first key is what a click on
  // the notification itself reports.
  ASSERT_EQ(0u, fields.actions.size() % 2);
  // Even and not empty means at least two entries, which the indexing of actions[0] and actions[1]
  // below relies on; hence assertions that stop the test.
  ASSERT_FALSE(fields.actions.empty());
  NotificationWaiters waiters;
  waiters.shown(5, "x", ":1.7");
  EXPECT_EQ(std::optional<std::string>("x"), waiters.action_invoked(5, fields.actions[0], ":1.7"));
  EXPECT_FALSE(fields.actions[1].empty());
}

TEST(PermissionAnswer, GrantedOnlyWhenTheServiceAnswered) {
  struct Case {
    bool service_answered;
    std::string_view answer;
  };
  const Case cases[] = {{true, "granted"}, {false, "unsupported"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service_answered);
    EXPECT_EQ(c.answer, permission_answer(c.service_answered));
  }
}

}  // namespace
}  // namespace tolvi
