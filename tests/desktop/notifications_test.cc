/*
 * Checks how notification texts are built and how ShownNotifications ties a service's signals back
 * to what was shown, with no bus involved. The field functions are compared by their output. For
 * the table, shown records an id, its assistant and the sender's unique bus name; clicked, closed,
 * activation_token and service_gone then change that record, and replaces_id reads the id for the
 * next notification. Ids are meaningful only together with the service that issued them, so many
 * cases send signals from other connections.
 */
#include "desktop/notifications.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tolvi {
namespace {

using namespace std::string_literals;

/// What a click opens for an assistant's notification the service sent no
/// token for.
std::optional<NotificationClick> opens(std::string bot) {
  return NotificationClick{std::move(bot), ""};
}
const std::optional<NotificationClick> NOTHING = std::nullopt;

TEST(NotificationFields, TitleAndBodyEndAtTheFirstNul) {
  struct Case {
    const char* name;
    std::string text;
    std::string sent;
  };
  // The s suffix keeps the bytes behind a NUL: "ab\0cd"s has five characters, whereas the bare
  // literal would become "ab" and the cut would go untested.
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
  // 0 is what replaces_id gives for an assistant with nothing shown, and 4294967295 is the largest
  // 32-bit id.
  for (const std::uint32_t replaces_id : {0u, 1u, 7u, 4294967295u}) {
    SCOPED_TRACE(replaces_id);
    NotificationFields fields = notification_fields({"T2", "B2", "another bot"}, replaces_id);
    EXPECT_EQ(replaces_id, fields.replaces_id);
    // With the three fields that may differ copied from the first note, comparing the whole struct
    // shows that the rest is the same for each note. A field that starts to depend on the note
    // fails here until it is copied too.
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
  // Fatal checks, because actions[0] and actions[1] are read below: an even, non-empty list has at
  // least two entries.
  ASSERT_FALSE(fields.actions.empty());
  ShownNotifications waiters;
  waiters.shown(5, "x", ":1.7");
  // Uses the offered key itself rather than a literal, so the key sent with the notification and
  // the key that clicked accepts cannot drift apart.
  EXPECT_EQ(opens("x"), waiters.clicked(5, fields.actions[0], ":1.7"));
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

TEST(ShownNotifications, HoldsTheLastIdOncePerAssistant) {
  ShownNotifications table;
  EXPECT_EQ(0u, table.replaces_id("x"));
  table.shown(7, "x");
  table.shown(9, "");
  table.shown(7, "x");
  EXPECT_EQ(7u, table.replaces_id("x"));
  EXPECT_EQ(9u, table.replaces_id(""));
  EXPECT_EQ(0u, table.replaces_id("X"));
  table.shown(11, "x");
  EXPECT_EQ(11u, table.replaces_id("x"));
  EXPECT_EQ(9u, table.replaces_id(""));
}

TEST(ShownNotifications, ManyThreadsStoreAndLookUpSafely) {
  ShownNotifications table;
  std::vector<std::thread> threads;
  // Each thread writes its own number, 1 to 4, under the same ten names, 100 times per name, so
  // lookups and stores collide on shared entries.
  for (std::uint32_t t = 1; t <= 4; ++t) {
    threads.emplace_back([&table, t] {
      for (std::uint32_t i = 0; i < 1000; ++i) {
        const std::string bot = "bot" + std::to_string(i % 10);
        (void)table.replaces_id(bot);
        table.shown(t, bot);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < 10; ++i) {
    // Which thread stored last is open, so a number from 1 to 4 is all that can be expected; 0
    // would mean a lost entry, anything larger a damaged one.
    const std::uint32_t id = table.replaces_id("bot" + std::to_string(i));
    EXPECT_GE(id, 1u);
    EXPECT_LE(id, 4u);
  }
}

TEST(ShownNotifications, AServiceThatLeavesTheBusTakesItsIdsAlong) {
  // After a restart the service counts from 1 again: an id of the old one
  // would replace whatever the new one shows under that number.
  struct Case {
    const char* name;
    std::string gone;
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t z;
  };
  // "x" and "z" both have id 1, from different services, so entries must go by sender and not by
  // number: when ":1.7" leaves, "x" and "y" fall to 0 and "z" keeps 1. The well-known name removes
  // nothing, as the entries are filed under unique names.
  const Case cases[] = {
      {"the old service", ":1.7", 0, 0, 1},
      {"the new service", ":1.9", 1, 2, 0},
      {"another connection", ":1.8", 1, 2, 1},
      {"the well-known name", "org.freedesktop.Notifications", 1, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownNotifications table;
    table.shown(1, "x", ":1.7");
    table.shown(2, "y", ":1.7");
    table.shown(1, "z", ":1.9");
    table.service_gone(c.gone);
    EXPECT_EQ(c.x, table.replaces_id("x"));
    EXPECT_EQ(c.y, table.replaces_id("y"));
    EXPECT_EQ(c.z, table.replaces_id("z"));
  }
}

TEST(ShownNotifications, AClickOpensTheAssistantOnceAfterReplacements) {
  ShownNotifications waiters;
  // Ten notifications for one assistant: the service keeps the id.
  for (int i = 0; i < 10; ++i) waiters.shown(5, "x", ":1.7");
  EXPECT_EQ(opens("x"), waiters.clicked(5, "default", ":1.7"));
  EXPECT_EQ(NOTHING, waiters.clicked(5, "default", ":1.7"));
}

TEST(ShownNotifications, OnlyTheServicesDefaultActionOpens) {
  struct Case {
    const char* name;
    std::uint32_t id;
    std::string key;
    std::string sender;
    std::optional<NotificationClick> opened;
    /// The notifications (of 5 and 8) that a click still opens afterwards.
    std::vector<std::uint32_t> left;
  };
  // A click from the right sender ends the wait whatever its key, but only "default" opens
  // something. An unknown id or a foreign sender leaves both entries in place.
  const Case cases[] = {
      {"click", 5, "default", ":1.7", opens("x"), {8}},
      {"other key ends the wait", 5, "reply", ":1.7", NOTHING, {8}},
      {"other id", 6, "default", ":1.7", NOTHING, {5, 8}},
      {"another peer", 5, "default", ":1.99", NOTHING, {5, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownNotifications waiters;
    waiters.shown(5, "x", ":1.7");
    waiters.shown(8, "", ":1.7");
    EXPECT_EQ(c.opened, waiters.clicked(c.id, c.key, c.sender));
    std::vector<std::uint32_t> left;
    for (const std::uint32_t id : {5u, 8u}) {
      // Probing is itself a click and uses the entry up, so each id is tried once, after the click
      // under test.
      if (waiters.clicked(id, "default", ":1.7")) left.push_back(id);
    }
    EXPECT_EQ(c.left, left);
  }
}

TEST(ShownNotifications, ClosingEndsTheWaitWithoutOpening) {
  ShownNotifications waiters;
  waiters.shown(5, "x", ":1.7");
  waiters.shown(6, "y", ":1.7");
  // Another peer's word counts for nothing; the service's ends the wait.
  waiters.closed(5, ":1.99");
  waiters.closed(6, ":1.7");
  EXPECT_EQ(opens("x"), waiters.clicked(5, "default", ":1.7"));
  EXPECT_EQ(NOTHING, waiters.clicked(6, "default", ":1.7"));
  // The closed notification's id still serves the assistant's next one.
  EXPECT_EQ(6u, waiters.replaces_id("y"));
}

TEST(ShownNotifications, AServiceThatLeavesTheBusTakesItsNotificationsAlong) {
  struct Case {
    const char* name;
    std::string gone;
    /// A click from each service on each id afterwards: what it opens.
    std::optional<NotificationClick> old_on_5;
    std::optional<NotificationClick> old_on_6;
    std::optional<NotificationClick> new_on_9;
  };
  // The three follow-up clicks each come from the service that showed the id, so a result of
  // NOTHING can only stem from service_gone.
  const Case cases[] = {
      {"the old service", ":1.7", NOTHING, NOTHING, opens("z")},
      {"the new service", ":1.9", opens("x"), opens("y"), NOTHING},
      {"another connection", ":1.8", opens("x"), opens("y"), opens("z")},
      {"the well-known name", "org.freedesktop.Notifications", opens("x"), opens("y"), opens("z")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownNotifications waiters;
    waiters.shown(5, "x", ":1.7");
    waiters.shown(6, "y", ":1.7");
    waiters.shown(9, "z", ":1.9");
    waiters.service_gone(c.gone);
    EXPECT_EQ(c.old_on_5, waiters.clicked(5, "default", ":1.7"));
    EXPECT_EQ(c.old_on_6, waiters.clicked(6, "default", ":1.7"));
    EXPECT_EQ(c.new_on_9, waiters.clicked(9, "default", ":1.9"));
  }
}

TEST(ShownNotifications, AnActivationTokenGoesWithTheNextClickOnItsNotificationOnly) {
  // Notifications 5 ("x") and 6 ("y") from service ":1.7"; each case sends
  // its signals in order, the clicks' results are compared.
  struct Signal {
    enum Kind { Token, Click, Close, Shown };
    Kind kind;
    std::uint32_t id;
    std::string text = {};  // the token, or the action key of a click
    std::string sender = ":1.7";
  };
  using Clicks = std::vector<std::optional<NotificationClick>>;
  struct Case {
    const char* name;
    std::vector<Signal> signals;
    Clicks clicks;
  };
  const NotificationClick x_without{"x", ""};
  // A token waits on its notification until the next click, close or shown for that id, each of
  // which discards it; only a "default" click hands it out. A later token overwrites the first
  // even when it is invalid: after "t" and then an empty one, the click carries none. A token for
  // an id not on show is dropped at once, so 7, shown afterwards, opens "z" without it.
  const Case cases[] = {
      {"a token then a click on that id",
       {{Signal::Token, 5, "t_TIME9"}, {Signal::Click, 5, "default"}},
       {NotificationClick{"x", "t_TIME9"}}},
      {"a click without a token", {{Signal::Click, 5, "default"}}, {x_without}},
      {"a token for another id",
       {{Signal::Token, 6, "t6"}, {Signal::Click, 5, "default"}, {Signal::Click, 6, "default"}},
       {x_without, NotificationClick{"y", "t6"}}},
      {"a second click",
       {{Signal::Token, 5, "t"}, {Signal::Click, 5, "default"}, {Signal::Click, 5, "default"}},
       {NotificationClick{"x", "t"}, std::nullopt}},
      {"closed in between",
       {{Signal::Token, 5, "t"},
        {Signal::Close, 5},
        {Signal::Shown, 5},
        {Signal::Click, 5, "default"}},
       {x_without}},
      {"replaced in between",
       {{Signal::Token, 5, "t"}, {Signal::Shown, 5}, {Signal::Click, 5, "default"}},
       {x_without}},
      {"another action key takes the token along",
       {{Signal::Token, 5, "t"},
        {Signal::Click, 5, "reply"},
        {Signal::Shown, 5},
        {Signal::Click, 5, "default"}},
       {std::nullopt, x_without}},
      {"the newer token of two",
       {{Signal::Token, 5, "a"}, {Signal::Token, 5, "b"}, {Signal::Click, 5, "default"}},
       {NotificationClick{"x", "b"}}},
      {"a token from another peer",
       {{Signal::Token, 5, "t", ":1.99"}, {Signal::Click, 5, "default"}},
       {x_without}},
      {"an invalid token", {{Signal::Token, 5, "t t"}, {Signal::Click, 5, "default"}}, {x_without}},
      {"an invalid token replaces a valid one",
       {{Signal::Token, 5, "t"}, {Signal::Token, 5, ""}, {Signal::Click, 5, "default"}},
       {x_without}},
      {"a token for an id never shown",
       {{Signal::Token, 7, "t"}, {Signal::Shown, 7}, {Signal::Click, 7, "default"}},
       {NotificationClick{"z", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownNotifications waiters;
    waiters.shown(5, "x", ":1.7");
    waiters.shown(6, "y", ":1.7");
    Clicks clicks;
    for (const Signal& signal : c.signals) {
      switch (signal.kind) {
        case Signal::Token:
          waiters.activation_token(signal.id, signal.text, signal.sender);
          break;
        case Signal::Click:
          clicks.push_back(waiters.clicked(signal.id, signal.text, signal.sender));
          break;
        case Signal::Close:
          waiters.closed(signal.id, signal.sender);
          break;
        case Signal::Shown:
          // The assistant follows from the id: 7 becomes "z", and the other re-shown id, 5,
          // belongs to "x". A case that shows 6 again would hand it to "x" as well, so extend this
          // choice first.
          waiters.shown(signal.id, signal.id == 7 ? "z" : "x", signal.sender);
          break;
      }
    }
    EXPECT_EQ(c.clicks, clicks);
  }
}

TEST(ShownNotifications, RestartsOfTheServiceLeaveOnlyTheRunningOnesNotifications) {
  ShownNotifications waiters;
  // Each restart comes with a new unique name and counts ids from 1 again.
  for (int restart = 0; restart < 100; ++restart) {
    const std::string service = ":1." + std::to_string(restart);
    for (std::uint32_t id = 1; id <= 3 + static_cast<std::uint32_t>(restart); ++id) {
      waiters.shown(id, "bot" + std::to_string(id), service);
    }
    waiters.service_gone(service);
  }
  // Checked after the last restart, with the old sender names, so an entry that service_gone left
  // behind under one of them would show up as a click that opens.
  for (int restart = 0; restart < 100; ++restart) {
    const std::string service = ":1." + std::to_string(restart);
    for (std::uint32_t id = 1; id <= 3 + static_cast<std::uint32_t>(restart); ++id) {
      EXPECT_EQ(NOTHING, waiters.clicked(id, "default", service)) << service << " " << id;
    }
  }
  waiters.shown(1, "x", ":1.100");
  EXPECT_EQ(opens("x"), waiters.clicked(1, "default", ":1.100"));
}

TEST(DownloadNotificationFields, AFailureForWantOfSpaceSaysSo) {
  const NotificationFields saved = download_notification_fields("report.pdf", true);
  EXPECT_EQ("Download abgeschlossen", saved.summary);
  EXPECT_EQ("report.pdf", saved.body);
  const NotificationFields failed = download_notification_fields("report.pdf", false);
  EXPECT_EQ("Download fehlgeschlagen", failed.summary);
  EXPECT_EQ("report.pdf", failed.body);
  EXPECT_TRUE(failed.actions.empty());
  // The third argument adds the reason as a second line of the body; the summary stays that of
  // other failures, and leaving the argument out, as above, gives the file name alone.
  const NotificationFields full = download_notification_fields("report.pdf", false, true);
  EXPECT_EQ("Download fehlgeschlagen", full.summary);
  EXPECT_EQ("report.pdf\nIm Download-Ordner ist nicht genug Speicherplatz frei.", full.body);
}

TEST(SavedDownloadsFields, SeveralAreToldInOneWithTheNewestNames) {
  struct Case {
    std::vector<std::string> names;
    std::uint32_t replaces_id;
    std::string summary;
    std::string body;
  };
  // Names come oldest first and the body lists at most the last five: of seven, "1" and "2" are
  // left out while the summary still counts 7. A single name gets the plain summary without a
  // number.
  const Case cases[] = {
      {{"a.pdf"}, 0, "Download abgeschlossen", "a.pdf"},
      {{"a.pdf", "b.pdf"}, 7, "2 Downloads abgeschlossen", "a.pdf\nb.pdf"},
      {{"1", "2", "3", "4", "5", "6", "7"}, 7, "7 Downloads abgeschlossen", "3\n4\n5\n6\n7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    const NotificationFields fields = saved_downloads_fields(c.names, c.replaces_id);
    EXPECT_EQ(c.summary, fields.summary);
    EXPECT_EQ(c.body, fields.body);
    EXPECT_EQ(c.replaces_id, fields.replaces_id);
    // A click shows the newest file, as for one download.
    EXPECT_EQ(download_notification_fields("x", true).actions, fields.actions);
  }
}

TEST(MarkupEscaped, EveryCharacterMarkupReadsIsAnEntity) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  // Each character is replaced once, so the ampersand of a new entity is not escaped again: "<"
  // gives "&lt;" and not "&amp;lt;". Text that already looks like an entity gets no exception,
  // which makes it display literally. Multibyte letters and line feeds pass unchanged.
  const Case cases[] = {
      {"AT&T Bericht.pdf", "AT&amp;T Bericht.pdf"},
      {"<b>fett</b>", "&lt;b&gt;fett&lt;/b&gt;"},
      {"&#x202E;", "&amp;#x202E;"},
      {"\"Ada\" & 'Bob'", "&quot;Ada&quot; &amp; &apos;Bob&apos;"},
      {"Grüße · neu\nZeile 2", "Grüße · neu\nZeile 2"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.escaped, markup_escaped(c.text));
  }
}

TEST(ShownNotifications, DownloadsSavedCloseTogetherUpdateOneNotification) {
  using std::chrono::seconds;
  const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);
  using Saved = ShownNotifications::SavedDownloads;
  ShownNotifications table;
  // saved_download answers with the names to list and the id to replace; shown_saved reports back
  // what the service showed, with the newest file's path and the time. The next answer builds on
  // that report.
  EXPECT_EQ((Saved{{"a.pdf"}, 0}), table.saved_download("a.pdf", t0));
  table.shown_saved(4, {"a.pdf"}, "/d/a.pdf", ":1.5", t0);
  // Within the window of the one before: the same notification, updated.
  EXPECT_EQ((Saved{{"a.pdf", "b.pdf"}, 4}), table.saved_download("b.pdf", t0 + seconds(4)));
  table.shown_saved(4, {"a.pdf", "b.pdf"}, "/d/b.pdf", ":1.5", t0 + seconds(4));
  // 8 seconds after the first file would be past the window, as the 6 seconds further down are,
  // but it is only 4 after the second, so the window runs from the latest update. After the click
  // the next time is 5, just one second after that update: it is the click, not the window, that
  // makes the answer a new notification.
  EXPECT_EQ((Saved{{"a.pdf", "b.pdf", "c.pdf"}, 4}),
            table.saved_download("c.pdf", t0 + seconds(8)));
  // A click shows the newest file.
  EXPECT_EQ((NotificationClick{"", "", "/d/b.pdf"}), table.clicked(4, "default", ":1.5"));
  // Clicked, it is gone: the next one is new.
  EXPECT_EQ((Saved{{"c.pdf"}, 0}), table.saved_download("c.pdf", t0 + seconds(5)));

  table.shown_saved(9, {"c.pdf"}, "/d/c.pdf", ":1.5", t0 + seconds(10));
  // Past the window: a new notification.
  EXPECT_EQ((Saved{{"d.pdf"}, 0}), table.saved_download("d.pdf", t0 + seconds(16)));
  // Closed by the user: not brought back.
  table.closed(9, ":1.5");
  // Only one second after the update at 10, so closing alone explains the 0.
  EXPECT_EQ((Saved{{"d.pdf"}, 0}), table.saved_download("d.pdf", t0 + seconds(11)));
  // Its service gone: its id means nothing any more.
  table.shown_saved(12, {"e.pdf"}, "/d/e.pdf", ":1.5", t0 + seconds(20));
  table.service_gone(":1.5");
  EXPECT_EQ((Saved{{"f.pdf"}, 0}), table.saved_download("f.pdf", t0 + seconds(21)));
}

}  // namespace
}  // namespace tolvi
