/*
 * Matches downloads to the user's clicks and key presses through two bounded queues that drop
 * their oldest entries first. An act is used up by the navigation or download it explains, and a
 * remembered navigation by one download of the same address. Stale entries go before either kind
 * of match is tried.
 */
#include "downloads/user_acts.h"

#include <algorithm>

#include "downloads/download.h"

namespace tolvi {

void UserActs::acted(Clock::time_point at) {
  acts_.push_back(at);
  while (acts_.size() > MAX_PENDING_ACTS) acts_.pop_front();
}

void UserActs::navigated(std::string uri, bool is_user_gesture, Clock::time_point at) {
  forget_old(at);
  // WebKit carries one gesture into every navigation its handler starts:
  // only the first of them takes the act.
  if (!is_user_gesture || !take_act(at)) return;
  navigations_.push_back({std::move(uri), at});
  while (navigations_.size() > MAX_USER_NAVIGATIONS) navigations_.pop_front();
}

bool UserActs::is_users_download(std::string_view uri, Clock::time_point at) {
  forget_old(at);
  const auto navigation = std::find_if(navigations_.begin(), navigations_.end(),
                                       [&](const Navigation& each) { return each.uri == uri; });
  if (navigation != navigations_.end()) {
    // Erased so that another download of the same address needs a navigation or act of its own.
    navigations_.erase(navigation);
    return true;
  }
  return take_act(at);
}

void UserActs::forget_old(Clock::time_point now) {
  std::erase_if(acts_, [&](Clock::time_point act) {
    // An act stamped later than `now` stays.
    return act <= now && !tolvi::is_users_download(act, now);
  });
  std::erase_if(navigations_, [&](const Navigation& navigation) {
    return navigation.at <= now && now - navigation.at > USER_NAVIGATION_MEMORY;
  });
}

bool UserActs::take_act(Clock::time_point at) {
  const auto act = std::find_if(acts_.begin(), acts_.end(), [&](Clock::time_point each) {
    return tolvi::is_users_download(each, at);
  });
  if (act == acts_.end()) return false;
  acts_.erase(act);
  return true;
}

}  // namespace tolvi
