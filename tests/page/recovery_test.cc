#include "page/recovery.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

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
  CrashCount count;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since_start.count());
    EXPECT_EQ(c.expected, count.note_end(start + c.since_start));
  }
}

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
    const auto network = [&] {
      was_asked = true;
      return c.is_network_available;
    };
    EXPECT_EQ(c.expected, classify_load_error(c.error, network));
    // Only a reach failure asks for the network: a healthy day never does.
    EXPECT_EQ(c.error == LoadError::Network, was_asked);
  }
}

TEST(FailurePage, SaysWhatFailedAndRetriesByTimerUnlessNotSecure) {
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

TEST(LocalPages, EscapeTheAddressAndLoadNothingFromOutside) {
  const std::string hostile = "https://a.test/app/?q=\"><script>x()</script>&'";
  const std::string escaped =
      "https://a.test/app/?q=&quot;&gt;&lt;script&gt;x()&lt;/script&gt;&amp;&#39;";
  struct Case {
    std::string name;
    std::string html;
    std::string button;
  };
  const Case cases[] = {
      {"failure", failure_page_html(LoadFailure::Unreachable, hostile), "Try again"},
      {"crash", crash_page_html(hostile), "Reload now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string::npos, c.html.find("<script")) << c.html;
    EXPECT_EQ(std::string::npos, c.html.find(hostile)) << c.html;
    EXPECT_NE(std::string::npos,
              c.html.find("<a class=\"button\" href=\"" + escaped + "\">" + c.button + "</a>"))
        << c.html;
    EXPECT_NE(std::string::npos, c.html.find("<p class=\"address\">" + escaped + "</p>")) << c.html;
    for (const std::string_view outside : {"src=", "url(", "@import", "<link"}) {
      EXPECT_EQ(std::string::npos, c.html.find(outside)) << outside;
    }
  }
  EXPECT_NE(std::string::npos,
            crash_page_html("https://a.test/app/").find("The application stopped unexpectedly"));
}

}  // namespace
}  // namespace tolvi
