/*
 * Replays short timelines of user acts, navigations and downloads against UserActs and checks, at
 * each download, whether it counts as the user's. The times are computed and passed in with each
 * call, so minutes of waiting cost nothing. A UserActs object carries state from call to call: an
 * act can be used up by a gesture navigation or by a download, and a navigation by the download it
 * leads to, so the order of the calls decides the answers. The second test goes one past the
 * number of navigations that are kept and checks which one is dropped.
 */
#include "downloads/user_acts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvi {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;

/// One thing that happens, `after` the start of the case.
struct Event {
  // Navigation and GestureNavigation end in the same call to navigated() and differ only in the
  // gesture flag passed to it.
  enum Kind { Act, Navigation, GestureNavigation, Download } kind;
  // Counted from the start of the case, not from the event before: a Download at 15001ms after an
  // Act at 10000ms comes 5001ms after that act.
  milliseconds after;
  // Stays empty for an Act, since acted() takes nothing but the time.
  std::string uri{};
  /// For a Download: whether it must count as the user's.
  bool is_users = false;
};

TEST(UserActs, ADownloadIsTheUsersWhenItsNavigationOrAnUnusedActLedToIt) {
  struct Case {
    const char* name;
    // Replayed in list order without sorting, so the times must not go backwards.
    std::vector<Event> events;
  };
  // The limits are probed from both sides. An act still counts at exactly 5000ms and no longer at
  // 5001ms; a navigation is kept at 9 minutes and gone at 11, which leaves the exact limit between
  // them open. Where one act precedes several navigations, only the first takes it: "/1" is the
  // user's, while "/2" is not, although its download comes first and just 50ms after the act.
  const Case cases[] = {
      {"a clicked link whose server answers after seven seconds",
       {{Event::Act, 0ms},
        {Event::GestureNavigation, 5ms, "/slow"},
        {Event::Download, 7000ms, "/slow", true}}},
      {"the same slow link clicked three times",
       {{Event::Act, 0ms},
        {Event::GestureNavigation, 5ms, "/slow"},
        {Event::Act, 1000ms},
        {Event::GestureNavigation, 1005ms, "/slow"},
        {Event::Act, 2000ms},
        {Event::GestureNavigation, 2005ms, "/slow"},
        {Event::Download, 7005ms, "/slow", true},
        {Event::Download, 8005ms, "/slow", true},
        {Event::Download, 9005ms, "/slow", true},
        {Event::Download, 9010ms, "/slow", false}}},
      {"one key press, ten navigations carrying its gesture: one is the user's",
       {{Event::Act, 0ms},
        {Event::GestureNavigation, 1ms, "/1"},
        {Event::GestureNavigation, 1ms, "/2"},
        {Event::GestureNavigation, 1ms, "/3"},
        {Event::Download, 50ms, "/2", false},
        {Event::Download, 50ms, "/1", true},
        {Event::Download, 50ms, "/3", false}}},
      {"one key press, downloads from a timer: the first is the user's",
       {{Event::Act, 0ms},
        {Event::Download, 100ms, "/1", true},
        {Event::Download, 200ms, "/2", false},
        {Event::Download, 300ms, "/3", false}}},
      {"an act is good for five seconds",
       {{Event::Act, 0ms},
        {Event::Download, 5000ms, "/1", true},
        {Event::Act, 10000ms},
        {Event::Download, 15001ms, "/2", false}}},
      {"a download before any act is the page's",
       {{Event::Download, 0ms, "/1", false}, {Event::Act, 10ms}}},
      {"a navigation without the user's gesture counts for nothing",
       {{Event::Act, 0ms},
        {Event::Navigation, 5ms, "/slow"},
        {Event::Download, 7000ms, "/slow", false}}},
      {"a gesture navigation takes the act: a timer's download right after is the page's",
       {{Event::Act, 0ms},
        {Event::GestureNavigation, 5ms, "/app/next"},
        {Event::Download, 100ms, "/timer", false}}},
      {"a gesture with no act behind it counts for nothing",
       {{Event::GestureNavigation, 0ms, "/1"}, {Event::Download, 100ms, "/1", false}}},
      {"a navigation of the user is kept while its server takes minutes",
       {{Event::Act, 0ms},
        {Event::GestureNavigation, 5ms, "/slow"},
        {Event::Download, 9 * 60'000ms, "/slow", true}}},
      {"but not for ever",
       {{Event::Act, 0ms},
        {Event::GestureNavigation, 5ms, "/slow"},
        {Event::Download, 11 * 60'000ms, "/slow", false}}},
      {"each navigation leads to one download",
       {{Event::Act, 0ms},
        {Event::GestureNavigation, 5ms, "/a"},
        {Event::Download, 6000ms, "/a", true},
        {Event::Download, 6100ms, "/a", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so no unused act or navigation leaks into the next one.
    UserActs acts;
    // An hour past the clock's epoch, so that a default time_point lies far outside an act's five
    // seconds and cannot pass for an act at 0ms.
    const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      SCOPED_TRACE("event " + std::to_string(i));
      const Event& e = c.events[i];
      switch (e.kind) {
        case Event::Act:
          acts.acted(start + e.after);
          break;
        case Event::Navigation:
        case Event::GestureNavigation:
          acts.navigated(e.uri, e.kind == Event::GestureNavigation, start + e.after);
          break;
        case Event::Download:
          // The question changes the state as well: a yes uses up the navigation or act behind it,
          // so asking twice for one event would spoil the events after it.
          EXPECT_EQ(e.is_users, acts.is_users_download(e.uri, start + e.after));
          break;
      }
    }
  }
}

TEST(UserActs, RemembersABoundedNumberOfNavigations) {
  UserActs acts;
  const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
  // The bound is inclusive, which makes one navigation more than is kept: "/0" up to "/" plus
  // MAX_USER_NAVIGATIONS.
  for (std::size_t i = 0; i <= MAX_USER_NAVIGATIONS; ++i) {
    const Clock::time_point at = start + seconds(i);
    // Each navigation needs an unused act of its own, or it would count for nothing and never fill
    // a place.
    acts.acted(at);
    acts.navigated("/" + std::to_string(i), true, at);
  }
  // "/0" is 60 seconds old here, well within the nine minutes a navigation is known to be kept, so
  // its loss comes from the number of navigations and not from their age.
  const Clock::time_point later = start + seconds(60);
  EXPECT_FALSE(acts.is_users_download("/0", later)) << "the oldest is forgotten";
  // The oldest one left: together with the newest, checked next, it shows that just one navigation
  // was dropped, from the old end.
  EXPECT_TRUE(acts.is_users_download("/1", later));
  EXPECT_TRUE(acts.is_users_download("/" + std::to_string(MAX_USER_NAVIGATIONS), later));
}

}  // namespace
}  // namespace tolvi
