/*
 * Checks where an address may go. is_within_server tells whether a URL lies under the server's
 * address; navigation_allowed decides for the view and new_window_requested for a new window. Both
 * give a NavigationDecision, which says whether to go on and which address, if any, to hand to the
 * desktop.
 */
#include "page/navigation.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

constexpr std::string_view SERVER = "https://chat.example.test/app";

// A common beginning is not enough: after the server's address the URL must end or go on with a
// slash, a question mark or a hash. So /app?x=1 is within and /apps is not. Letters are compared
// exactly, which is why HTTPS in capitals is refused.
TEST(IsWithinServer, AcceptsTheAddressAndWhatLiesUnderIt) {
  struct Case {
    std::string url;
    bool within;
  };
  const Case cases[] = {
      {"https://chat.example.test/app", true},
      {"https://chat.example.test/app/", true},
      {"https://chat.example.test/app/inbox/1", true},
      {"https://chat.example.test/app?x=1", true},
      {"https://chat.example.test/app#top", true},
      {"https://chat.example.test/apps", false},
      {"https://chat.example.test/app.other.test/", false},
      {"https://chat.example.test", false},
      {"http://chat.example.test/app", false},
      {"HTTPS://chat.example.test/app", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(c.within, is_within_server(SERVER, c.url));
  }
  // A server address without a path ends in the host name, so without the check of the next
  // character a longer host would pass.
  EXPECT_FALSE(is_within_server("https://chat.example.test", "https://chat.example.test.evil/"));
  EXPECT_TRUE(is_within_server("https://chat.example.test", "https://chat.example.test/"));
}

// The same host over http counts as elsewhere, because the scheme is part of the server's address.
// An address that is neither web nor mail stays in the view and is not handed on.
TEST(Navigation, KeepsTheServerInTheViewAndHandsWebAndMailToTheDesktop) {
  struct Case {
    std::string url;
    bool allow;
    bool external;
  };
  const Case cases[] = {
      {"https://chat.example.test/app/settings", true, false},
      {"about:blank", true, false},
      {"about:srcdoc", true, false},
      {"https://elsewhere.test/", false, true},
      {"http://chat.example.test/app", false, true},
      {"https://chat.example.test/application", false, true},
      {"mailto:ada@example.test", false, true},
      {"data:text/html,hi", true, false},
      {"blob:https://chat.example.test/1234", true, false},
      {"javascript:void(0)", true, false},
      {"file:///etc/passwd", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    NavigationDecision decision = navigation_allowed(SERVER, c.url);
    EXPECT_EQ(c.allow, decision.allow);
    // The address must be handed on unchanged, and where none is expected the optional must be
    // empty, not an empty string.
    EXPECT_EQ(c.external ? std::optional<std::string>(c.url) : std::nullopt,
              decision.open_external);
  }
}

// Even an address under the server goes to the desktop here, unlike in navigation_allowed. What is
// neither web nor mail is dropped: no window and nothing handed on.
TEST(NewWindow, NeverOpensAWindowAndHandsWebAndMailAddressesToTheDesktop) {
  struct Case {
    std::string url;
    bool external;
  };
  const Case cases[] = {
      {"https://chat.example.test/app/help", true},
      {"https://elsewhere.test/", true},
      {"http://elsewhere.test/", true},
      {"mailto:ada@example.test", true},
      {"about:blank", false},
      {"", false},
      {"file:///home/ada/run.desktop", false},
      {"data:text/html,hi", false},
      {"ssh://host", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    NavigationDecision decision = new_window_requested(c.url);
    EXPECT_FALSE(decision.allow);
    EXPECT_EQ(c.external ? std::optional<std::string>(c.url) : std::nullopt,
              decision.open_external);
  }
}
}  // namespace
}  // namespace tolvi
