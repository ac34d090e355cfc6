#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "loop/event_loop.h"

namespace tolvi {

/// How long a navigation the user started is remembered while its server
/// takes to answer: far longer than any server a user waits for.
inline constexpr std::chrono::minutes USER_NAVIGATION_MEMORY{10};

/// How many of the user's navigations are remembered at once; the oldest
/// goes first.
inline constexpr std::size_t MAX_USER_NAVIGATIONS = 16;

/// How many of the user's clicks and key presses wait at once to be taken
/// by what they led to.
inline constexpr std::size_t MAX_PENDING_ACTS = 16;

/// Whose a download is, decided by what led to it: a download counts as the
/// user's when the navigation that led to it carried the user's gesture
/// (WebKit says so when it asks whether the navigation may go), however
/// long its server then takes; failing that, when it starts within
/// USER_ACTIVATION_WINDOW of a click or key press nothing else took. Each
/// click or key press counts for one navigation or download at most, so
/// that one act never lets the page save any number of files. Time-free:
/// the adapter gives the moments.
class UserActs {
 public:
  /// The user clicked or pressed a key in the window at `at`.
  void acted(Clock::time_point at);
  /// A navigation to `uri` was decided at `at`; `is_user_gesture` when WebKit
  /// says the user's act started it. One that did takes the act behind it:
  /// one download of `uri` it leads to counts as the user's.
  void navigated(std::string uri, bool is_user_gesture, Clock::time_point at);
  /// Whether a download of `uri` that started at `at` is the user's; what
  /// made it so (the navigation or the act) is used up.
  bool is_users_download(std::string_view uri, Clock::time_point at);

 private:
  /// Forgets acts and navigations too old to count at `now`.
  void forget_old(Clock::time_point now);
  /// Takes the oldest act that may have led to something at `at`; false when
  /// there is none.
  bool take_act(Clock::time_point at);

  struct Navigation {
    std::string uri;
    Clock::time_point at;
  };
  std::deque<Clock::time_point> acts_;
  std::deque<Navigation> navigations_;
};

}  // namespace tolvi
