/*
 * Checks how the shell comes back after a failed load or an ended web process. retry_delay and
 * CrashCount are the base: react_to_crash and plan_after_crash turn a count of ends into a wait,
 * and RecoverySchedule keeps the state between events. The other tests cover which address to
 * reload, how load errors are sorted, and the texts of the failure page and the crash notice.
 * Times are passed in as values, so nothing here waits, but the events must be given in the order
 * of their times.
 */
#include "page/recovery.h"

#include <gtest/gtest.h>

#include "support/test_locales.h"

namespace tolvi {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

/// The shell's local texts as an English locale shows them, from the build's
/// catalogs (their German originals are what any locale without a catalog
/// shows).
class InEnglish : public testing::Test {
 private:
  // As a member it exists before a test's body runs and until after it ends, and gtest makes a new
  // fixture object for each test.
  test_support::ScopedLocale locale_{"en_US.UTF-8"};
};
// These add nothing to the fixture but a name, since gtest names the suite of a TEST_F after its
// class.
class FailurePage : public InEnglish {};
class LocalPages : public InEnglish {};
class CrashNotice : public InEnglish {};

// The wait is the first one doubled once per attempt: attempt 4 from 2 s gives 2 s times 16, or 32
// s, and attempt 5 would give 64 s and is cut to 60 s. Attempts 40 and 1000 show that the doubling
// has to stop at the maximum, as the plain power would overflow.
TEST(RetryDelay, DoublesFromTheFirstWaitUpToTheMaximum) {
  struct Case {
    unsigned attempt;
    milliseconds first;
    milliseconds expected;
  };
  const Case cases[] = {
      {0, 2000ms, 2000ms},  {1, 2000ms, 4000ms},   {2, 2000ms, 8000ms},     {4, 2000ms, 32000ms},
      {5, 2000ms, 60000ms}, {40, 2000ms, 60000ms}, {0, 1000ms, 1000ms},     {3, 1000ms, 8000ms},
      {5, 1000ms, 32000ms}, {6, 1000ms, 60000ms},  {1000, 1000ms, 60000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attempt " << c.attempt << " first " << c.first.count());
    EXPECT_EQ(c.expected, retry_delay(c.attempt, c.first));
  }
}

// Each gap is measured from the end before, not from the first of the row. A gap of exactly
// CRASH_WINDOW already starts over at 1, while one that is a millisecond shorter still counts on.
TEST(CrashCount, CountsEndsThatFollowEachOtherWithinTheWindow) {
  struct Case {
    milliseconds since_start;
    unsigned expected;
  };
  // Ends at these times after the start, in order.
  const Case cases[] = {
      {0ms, 1},
      {500ms, 2},
      {1500ms, 3},
      {1500ms + CRASH_WINDOW, 1},  // a calm time starts over
      {1600ms + CRASH_WINDOW, 2},
      {1600ms + 2 * CRASH_WINDOW - 1ms, 3},
  };
  // One count goes through all the rows, so each result depends on the rows above it and they
  // cannot be reordered.
  CrashCount count;
  // A made-up point in time in place of the real clock, so that the gaps are exact and the test
  // has no need to sleep.
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since_start.count());
    EXPECT_EQ(c.expected, count.note_end(start + c.since_start));
  }
}

// With a start noted, the gap runs from the later of the last end and that start. In the fourth
// row the ends lie more than CRASH_WINDOW apart, yet the process lived for only a second, so the
// count goes on to 4. Without the start, a long wait before a reload would look like a calm time.
TEST(CrashCount, CountsAnEndAsSoonFromTheStartOfTheWebProcessThatFollowedTheOneBefore) {
  struct Case {
    std::optional<milliseconds> started;  // a web process started then, before the end
    milliseconds ended;
    unsigned expected;
  };
  // In order, after the start of the first web process.
  const Case cases[] = {
      {std::nullopt, 0ms, 1},
      {0ms, 500ms, 2},  // started at once, lived half a second
      {1500ms, 2000ms, 3},
      // Waited longer than the window for its start, lived a second.
      {2000ms + CRASH_WINDOW + 5s, 2000ms + CRASH_WINDOW + 6s, 4},
      // Lived longer than the window: a calm time.
      {2000ms + 2 * CRASH_WINDOW, 2000ms + 3 * CRASH_WINDOW, 1},
      // A start before the last end changes nothing.
      {0ms, 2000ms + 3 * CRASH_WINDOW + 1s, 2},
  };
  CrashCount count;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ended.count());
    // The start has to be noted before the end of the same row, as it is the life between the two
    // that counts.
    if (c.started) count.note_start(start + *c.started);
    EXPECT_EQ(c.expected, count.note_end(start + c.ended));
  }
}

// From the second end on, the wait doubles from one second as in retry_delay: four ends give 1 s
// times 4, and eight would give 64 s and are held at 60 s.
TEST(ReactToCrash, ReloadsAtOnceThenBacksOffFromOneSecond) {
  struct Case {
    unsigned ends_in_a_row;
    CrashReaction expected;
  };
  const Case cases[] = {
      {1, {.reload_now = true, .delay = 0ms}},      {2, {.reload_now = false, .delay = 1000ms}},
      {3, {.reload_now = false, .delay = 2000ms}},  {4, {.reload_now = false, .delay = 4000ms}},
      {8, {.reload_now = false, .delay = 60000ms}}, {60, {.reload_now = false, .delay = 60000ms}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ends_in_a_row);
    EXPECT_EQ(c.expected, react_to_crash(c.ends_in_a_row));
  }
}

// The delay of react_to_crash becomes a point in time counted from the given now. Six ends in a
// row give 1 s times 16, so the reload is due at now plus 16 s. The notice is shown just when
// there is a wait to show it in.
TEST(PlanAfterCrash, ReloadsTheFirstAtOnceAndShowsTheNoticeWhileLaterOnesWait) {
  const auto now = std::chrono::steady_clock::time_point{} + 1h;
  struct Case {
    unsigned ends_in_a_row;
    CrashPlan expected;
  };
  const Case cases[] = {
      {1, {.reload_at = now, .shows_notice = false}},
      {2, {.reload_at = now + 1s, .shows_notice = true}},
      {3, {.reload_at = now + 2s, .shows_notice = true}},
      {6, {.reload_at = now + 16s, .shows_notice = true}},
      {50, {.reload_at = now + RETRY_DELAY_MAX, .shows_notice = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ends_in_a_row);
    EXPECT_EQ(c.expected, plan_after_crash(c.ends_in_a_row, now));
  }
}

TEST(RecoverySchedule, StartsNoWebProcessBeforeTheWaitOfAQuickEndIsOver) {
  // A web process that is ended half a second after each start: the waits
  // grow, and each is counted from the end, so that no reload comes early.
  RecoverySchedule schedule;
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  // The first end is reloaded at once, the second waits a second, and from there the waits double
  // until 64 s would be due and the maximum of 60 s takes over.
  const milliseconds expected_waits[] = {0ms, 1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s};
  for (const milliseconds expected : expected_waits) {
    SCOPED_TRACE(expected.count());
    const CrashPlan plan = schedule.web_process_ended(now);
    EXPECT_EQ(now + expected, plan.reload_at);
    EXPECT_EQ(expected > 0ms, plan.shows_notice);
    // The clock jumps to the planned reload, and the new process then lives for half a second. The
    // start must be reported to the schedule, so that the wait before it is not taken for time in
    // which the process ran.
    now = plan.reload_at;
    schedule.reload_started(now);
    now += 500ms;
  }
  // One that lives longer than the crash window is reloaded at once again.
  now += CRASH_WINDOW;
  // The last process has now lived for CRASH_WINDOW and half a second, so the row of quick ends is
  // over. The outer parentheses keep the macro from splitting its arguments at the comma inside
  // the braces.
  EXPECT_EQ((CrashPlan{.reload_at = now, .shows_notice = false}), schedule.web_process_ended(now));
}

// A returning network gives the later of two times: now, or the last failure plus its wait. A
// network that comes and goes can therefore not make the retries faster than the timer would.
TEST(RecoverySchedule, NetworkBackRetriesNoSoonerThanTheWaitOfTheLastFailure) {
  enum class Event { Failed, RetryStarted, NetworkBack };
  struct Step {
    const char* what;
    milliseconds at;
    Event event;
    std::optional<LoadFailure> failure;
    // Empty in a Failed row when no timer is to be set, and in a NetworkBack row when a load is
    // already running. Rows with RetryStarted return nothing to compare.
    std::optional<milliseconds> expected;  // the retry's time
  };
  // Failures in a row double the wait, whatever their kind: 2 s for the first, 4 s for the second
  // at 3 s, so 7 s, and 8 s for the third. That third one, at 8 s, sets no timer but still keeps
  // its wait, so a network back at 9 s gives 16 s, and one at 20 s gives 20 s at once.
  const Step steps[] = {
      {"unreachable", 0ms, Event::Failed, LoadFailure::Unreachable, 2s},
      {"network back at once", 100ms, Event::NetworkBack, {}, 2s},
      {"network back after the wait", 2500ms, Event::NetworkBack, {}, 2500ms},
      {"retry", 2500ms, Event::RetryStarted, {}, {}},
      {"network back while it runs", 2600ms, Event::NetworkBack, {}, std::nullopt},
      {"offline again", 3s, Event::Failed, LoadFailure::Offline, 3s + 4s},
      {"network flaps", 3100ms, Event::NetworkBack, {}, 7s},
      {"network flaps again", 6900ms, Event::NetworkBack, {}, 7s},
      {"retry by the timer", 7s, Event::RetryStarted, {}, {}},
      // Not retried by the timer, but not sooner on a network change either.
      {"not secure", 8s, Event::Failed, LoadFailure::NotSecure, std::nullopt},
      {"network back", 9s, Event::NetworkBack, {}, 8s + 8s},
      {"network back after the wait", 20s, Event::NetworkBack, {}, 20s},
  };
  RecoverySchedule schedule;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const auto now = start + step.at;
    const std::optional<std::chrono::steady_clock::time_point> expected =
        step.expected ? std::optional(start + *step.expected) : std::nullopt;
    switch (step.event) {
      case Event::Failed:
        // Each Failed row must name its failure, since the optional is read here without a check.
        EXPECT_EQ(expected, schedule.load_failed(*step.failure, now));
        break;
      case Event::RetryStarted:
        // Starting a retry marks a load as running but leaves the length of the next wait as it
        // is.
        schedule.retry_started();
        break;
      case Event::NetworkBack:
        EXPECT_EQ(expected, schedule.network_back(now));
        break;
    }
  }
  // Once the server's page is back, the next failure waits the first wait.
  schedule.retry_started();
  // This call is what sets the waits back. Without it the failure below would be the fourth in a
  // row and wait 16 s.
  schedule.page_committed();
  EXPECT_EQ(start + 30s + LOAD_RETRY_FIRST,
            schedule.load_failed(LoadFailure::Unreachable, start + 30s));
  // Network news at the very moment of the failure still has to wait the full first wait.
  EXPECT_EQ(start + 30s + LOAD_RETRY_FIRST, schedule.network_back(start + 30s));
}

// The shown address is kept when it lies under ADDRESS, path, query and fragment included.
// Otherwise URL, with its slash at the end, takes its place, also for a blob address of the same
// host and for an empty one.
TEST(ReloadAddress, GoesBackUnderTheServerElseToTheServerUrl) {
  constexpr std::string_view ADDRESS = "https://chat.example.test/app";
  constexpr std::string_view URL = "https://chat.example.test/app/";
  struct Case {
    std::string shown;
    std::string expected;
  };
  const Case cases[] = {
      {"https://chat.example.test/app/inbox/7?tab=2#m3",
       "https://chat.example.test/app/inbox/7?tab=2#m3"},
      {"https://chat.example.test/app", "https://chat.example.test/app"},
      {"https://chat.example.test/apps/x", std::string(URL)},
      {"about:blank", std::string(URL)},
      {"blob:https://chat.example.test/1234", std::string(URL)},
      {"", std::string(URL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(c.expected, reload_address(ADDRESS, URL, c.shown));
  }
}

// Cancelled and refused loads give no failure, so no failure page is due for them. Whether there
// is a network matters for LoadError::Network alone, where it decides between Offline and
// Unreachable.
TEST(ClassifyLoadError, TellsOfflineUnreachableAndNotSecureAndIgnoresCancels) {
  struct Case {
    LoadError error;
    bool is_network_available;
    std::optional<LoadFailure> expected;
  };
  const Case cases[] = {
      {LoadError::Cancelled, true, std::nullopt},
      {LoadError::Cancelled, false, std::nullopt},
      {LoadError::Refused, true, std::nullopt},
      {LoadError::Refused, false, std::nullopt},
      {LoadError::Network, true, LoadFailure::Unreachable},
      {LoadError::Network, false, LoadFailure::Offline},
      {LoadError::Tls, true, LoadFailure::NotSecure},
      {LoadError::Tls, false, LoadFailure::NotSecure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.error) << " " << c.is_network_available);
    bool was_asked = false;
    // The state of the network is passed as a function, not as a value, so the test can note
    // whether it was asked for at all.
    const auto network = [&] {
      was_asked = true;
      return c.is_network_available;
    };
    EXPECT_EQ(c.expected, classify_load_error(c.error, network));
    // Only a reach failure asks for the network: a healthy day never does.
    EXPECT_EQ(c.error == LoadError::Network, was_asked);
  }
}

// The link to try again is on the page for all three failures. For NotSecure it matters most, as
// no timer will retry that one.
TEST_F(FailurePage, SaysWhatFailedAndRetriesByTimerUnlessNotSecure) {
  struct Case {
    LoadFailure failure;
    std::string title;
    bool by_timer;
  };
  const Case cases[] = {
      {LoadFailure::Offline, "You are offline", true},
      {LoadFailure::Unreachable, "The server could not be reached", true},
      {LoadFailure::NotSecure, "The connection is not secure", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.title, failure_title(c.failure));
    EXPECT_EQ(c.by_timer, retries_by_timer(c.failure));
    const std::string html = failure_page_html(c.failure, "https://chat.example.test/app/");
    EXPECT_NE(std::string::npos, html.find("<h1>" + c.title + "</h1>")) << html;
    EXPECT_NE(
        std::string::npos,
        html.find("<a class=\"button\" href=\"https://chat.example.test/app/\">Try again</a>"))
        << html;
    EXPECT_NE(std::string::npos, html.find("background:#f4f4f4")) << html;
  }
}

// Five characters are replaced: the ampersand, both angle brackets and both kinds of quotes. The
// ampersand of a replacement must not be escaped again, so < gives &lt; and not &amp;lt;. Bytes of
// UTF-8 pass through unchanged.
TEST(EscapeHtml, EscapesMarkupAndQuotes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"https://a.test/app/", "https://a.test/app/"},
      {"a&b", "a&amp;b"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"x\" onclick=\"y", "x&quot; onclick=&quot;y"},
      {"it's", "it&#39;s"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, escape_html(c.text));
  }
}

TEST_F(LocalPages, EscapeTheAddressAndLoadNothingFromOutside) {
  // The quote and bracket in this query would end the href attribute and its tag, and the rest
  // would then be read as markup.
  const std::string hostile = "https://a.test/app/?q=\"><script>x()</script>&'";
  const std::string escaped =
      "https://a.test/app/?q=&quot;&gt;&lt;script&gt;x()&lt;/script&gt;&amp;&#39;";
  struct Case {
    std::string name;
    std::string html;
    std::string button;
  };
  const Case cases[] = {
      {"unreachable", failure_page_html(LoadFailure::Unreachable, hostile), "Try again"},
      {"not secure", failure_page_html(LoadFailure::NotSecure, hostile), "Try again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string::npos, c.html.find("<script")) << c.html;
    EXPECT_EQ(std::string::npos, c.html.find(hostile)) << c.html;
    // The address stands in the page twice, in the link's attribute and as text in a paragraph,
    // and both places must have the escaped form.
    EXPECT_NE(std::string::npos,
              c.html.find("<a class=\"button\" href=\"" + escaped + "\">" + c.button + "</a>"))
        << c.html;
    EXPECT_NE(std::string::npos, c.html.find("<p class=\"address\">" + escaped + "</p>")) << c.html;
    // Each of these would make the page fetch something while it is shown, which can fail just
    // when the server is out of reach. The href of the button is not among them, as it loads
    // nothing until it is pressed.
    for (const std::string_view outside : {"src=", "url(", "@import", "<link"}) {
      EXPECT_EQ(std::string::npos, c.html.find(outside)) << outside;
    }
  }
}

// Seconds are rounded up, so 15001 ms still reads as 16 seconds and 1 ms as 1 second, in the
// singular. With no time left, a time already past or no time given, the text says that the reload
// is under way.
TEST_F(CrashNotice, SaysTheApplicationStoppedAndInHowManySecondsItComesBack) {
  constexpr std::string_view ADDRESS = "https://a.test/app/inbox/3?q=<b>&x";
  struct Case {
    std::optional<milliseconds> reload_in;
    std::string detail;
  };
  const Case cases[] = {
      {16000ms, "It will be reloaded in 16 seconds. You can also reload it now."},
      {15001ms, "It will be reloaded in 16 seconds. You can also reload it now."},
      {1500ms, "It will be reloaded in 2 seconds. You can also reload it now."},
      {1000ms, "It will be reloaded in 1 second. You can also reload it now."},
      {1ms, "It will be reloaded in 1 second. You can also reload it now."},
      {0ms, "Reloading\u2026"},
      {-5ms, "Reloading\u2026"},
      {std::nullopt, "Reloading\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reload_in ? c.reload_in->count() : -1);
    // Plain texts for the window's own widgets: the address as it is.
    EXPECT_EQ((NoticeTexts{.title = "The application stopped unexpectedly",
                           .detail = c.detail,
                           .address = std::string(ADDRESS),
                           .button = "Reload now"}),
              crash_notice_texts(ADDRESS, c.reload_in));
  }
}

// The tick is the time until the rounded number drops. 15300 ms reads as 16 seconds, and after 300
// ms the 15000 ms left read as 15. At a whole second the next change is a full second away, and
// with nothing left the tick is 0.
TEST_F(CrashNotice, CountsDownWhenTheWholeSecondsChange) {
  struct Case {
    milliseconds reload_in;
    milliseconds expected;
  };
  const Case cases[] = {
      {16000ms, 1000ms}, {15300ms, 300ms}, {15001ms, 1ms}, {1000ms, 1000ms},
      {999ms, 999ms},    {1ms, 1ms},       {0ms, 0ms},     {-20ms, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reload_in.count());
    EXPECT_EQ(c.expected, countdown_tick(c.reload_in));
    // After the tick the notice says one second less, or the reload is due.
    if (c.expected > 0ms) {
      // The two checks close in on the exact moment: at the tick the text has changed, and a
      // millisecond before it the text is still the old one. A shorter tick would fail the first,
      // a longer one the second.
      EXPECT_NE(crash_notice_texts("a", c.reload_in).detail,
                crash_notice_texts("a", c.reload_in - c.expected).detail);
      EXPECT_EQ(crash_notice_texts("a", c.reload_in).detail,
                crash_notice_texts("a", c.reload_in - c.expected + 1ms).detail);
    }
  }
}

}  // namespace
}  // namespace tolvi
