// The updater's HTTP rules: which statuses fail, which responses are followed
// redirects and what becomes of their bodies, whether a Location names an address,
// where a redirect may lead, and the texts of failed transfers.
#include "net/http_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace tolvi {
namespace {

// Each row states what becomes of the body with a Location and without one. The two predicates are
// checked against the same row, so the three functions cannot drift apart unnoticed.
TEST(HttpRules, StatusDecidesFailureRedirectAndTheUseOfTheBody) {
  struct Case {
    long status;
    BodyUse with_location;
    BodyUse without_location;
  };
  constexpr BodyUse FAIL = BodyUse::Fail;
  constexpr BodyUse DROP = BodyUse::Drop;
  constexpr BodyUse DELIVER = BodyUse::Deliver;
  // The rows sit on both sides of each limit: 299 and 300, 399 and 400, 599 and 600. 304 lies
  // among the redirects but delivers its body even with a Location.
  const Case cases[] = {
      {0, DELIVER, DELIVER},   {100, DELIVER, DELIVER}, {200, DELIVER, DELIVER},
      {204, DELIVER, DELIVER}, {299, DELIVER, DELIVER}, {300, DROP, DELIVER},
      {301, DROP, DELIVER},    {302, DROP, DELIVER},    {303, DROP, DELIVER},
      {304, DELIVER, DELIVER}, {307, DROP, DELIVER},    {308, DROP, DELIVER},
      {399, DROP, DELIVER},    {400, FAIL, FAIL},       {404, FAIL, FAIL},
      {499, FAIL, FAIL},       {500, FAIL, FAIL},       {599, FAIL, FAIL},
      {600, DELIVER, DELIVER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(c.with_location, body_use(c.status, true));
    EXPECT_EQ(c.without_location, body_use(c.status, false));
    // Failure does not depend on a Location, so either column would serve here: 404 is FAIL in
    // both. A redirect is followed exactly where the body is dropped, so 302 with a Location is
    // followed and 302 without one is delivered as an ordinary answer.
    EXPECT_EQ(c.with_location == FAIL, is_failure_status(c.status));
    EXPECT_EQ(c.with_location == DROP, is_followed_redirect(c.status, true));
    EXPECT_FALSE(is_followed_redirect(c.status, false));
  }
  EXPECT_EQ("HTTP status 404 for http://127.0.0.1:8080/a?b=c",
            status_failure_text(404, "http://127.0.0.1:8080/a?b=c"));
}

TEST(HttpRules, ALocationNamesAnAddressUnlessItIsBlank) {
  struct Case {
    std::optional<std::string_view> location;
    bool names;
  };
  const Case cases[] = {
      {"/next", true},
      {"https://dl.test/a.tar.gz", true},
      {"\thttps://dl.test/a.tar.gz", true},
      // A blank value names nothing.
      {" \t ", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    // The substitute text only labels the trace; the function under test still receives the
    // nullopt.
    SCOPED_TRACE(c.location.value_or("(none)"));
    EXPECT_EQ(c.names, names_location(c.location));
  }
}

TEST(HttpRules, TextsOfConnectionsNotMadeAndBodiesCutShort) {
  EXPECT_EQ("Failed to connect to 127.0.0.1 port 1: Connection refused",
            connect_failure_text("127.0.0.1", 1, "Connection refused"));
  // The reason is built from the timeout itself, so the 30 s in the message follows the value
  // passed in.
  EXPECT_EQ("Failed to connect to dl.test port 443: no connection within 30 s",
            connect_failure_text("dl.test", 443, connect_timeout_reason(std::chrono::seconds(30))));
  // A known remainder is given in bytes. With nullopt the amount still due is unknown, and the
  // text names no number.
  EXPECT_EQ("transfer closed with 4000 bytes remaining to read", cut_short_text(4000));
  EXPECT_EQ("transfer closed with outstanding read data remaining", cut_short_text(std::nullopt));
}

TEST(HttpRules, RedirectsLeadOnlyToHttpAddressesAndOnlySoOften) {
  const std::string unusable = "a redirect to an address that cannot be used";
  struct Case {
    const char* name;
    std::optional<std::string_view> target;
    // Redirects already taken before this one. With a maximum of 10, a count of 9 still allows the
    // next and a count of 10 does not.
    int followed;
    int max_redirects;
    /// The next address, else the error text.
    std::string outcome;
    bool follows;
  };
  const Case cases[] = {
      {"http", "http://127.0.0.1:8080/final", 0, 10, "http://127.0.0.1:8080/final", true},
      {"https", "https://dl.test/a.tar.gz", 3, 10, "https://dl.test/a.tar.gz", true},
      {"scheme in upper case", "HTTPS://dl.test/a", 0, 10, "HTTPS://dl.test/a", true},
      {"the last one allowed", "http://dl.test/a", 9, 10, "http://dl.test/a", true},
      {"one too many", "http://dl.test/a", 10, 10, "more than 10 redirects", false},
      {"none allowed", "http://dl.test/a", 0, 0, "more than 0 redirects", false},
      {"file", "file:///etc/passwd", 0, 10, unusable, false},
      {"ftp", "ftp://127.0.0.1/x", 0, 10, unusable, false},
      {"a scheme without //", "mailto:release@dl.test", 0, 10, unusable, false},
      {"no address", std::nullopt, 0, 10, unusable, false},
      // An address that cannot be used is named as such before the count;
      // the count before the scheme.
      {"no address, one too many", std::nullopt, 10, 10, unusable, false},
      {"file, one too many", "file:///etc/passwd", 10, 10, "more than 10 redirects", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting address is https while several targets are http, so this policy keeps the
    // scheme change from deciding these cases.
    const Expected<std::string> next =
        redirect_target(c.target, c.followed, c.max_redirects, "https://dl.test/start",
                        HttpsRedirects::MayLeaveHttps);
    // This must stop the test on a mismatch, because the next line reads either the value or the
    // error according to c.follows, and reading the one that is absent is not valid.
    ASSERT_EQ(c.follows, next.has_value());
    EXPECT_EQ(c.outcome, c.follows ? *next : next.error());
  }
}

TEST(HttpRules, RedirectsKeepHttpsWhenToldTo) {
  const std::string unusable = "a redirect to an address that cannot be used";
  constexpr HttpsRedirects MAY_LEAVE = HttpsRedirects::MayLeaveHttps;
  constexpr HttpsRedirects STAY = HttpsRedirects::StayHttps;
  struct Case {
    const char* name;
    // The address that sent the redirect. Its scheme decides whether StayHttps has anything to
    // protect: from http, a further http address is still accepted.
    std::string_view from;
    std::optional<std::string_view> target;
    HttpsRedirects policy;
    /// The next address, else the error text.
    std::string outcome;
    bool follows;
  };
  const Case cases[] = {
      {"https to http refused", "https://dl.test/m.json", "http://dl.test/m.json", STAY,
       "a redirect from https to http: http://dl.test/m.json", false},
      {"any case", "HTTPS://dl.test/m.json", "Http://127.0.0.1:8080/m.json", STAY,
       "a redirect from https to http: Http://127.0.0.1:8080/m.json", false},
      {"https to https", "https://dl.test/m.json", "https://cdn.test/m.json", STAY,
       "https://cdn.test/m.json", true},
      {"http to http", "http://dl.test/m.json", "http://cdn.test/m.json", STAY,
       "http://cdn.test/m.json", true},
      {"http to https", "http://dl.test/m.json", "https://dl.test/m.json", STAY,
       "https://dl.test/m.json", true},
      {"https to http allowed", "https://dl.test/a.tar.gz", "http://cdn.test/a.tar.gz", MAY_LEAVE,
       "http://cdn.test/a.tar.gz", true},
      // Other refusals keep their own texts.
      {"https to file", "https://dl.test/m.json", "file:///etc/passwd", STAY, unusable, false},
      {"https to nothing", "https://dl.test/m.json", std::nullopt, STAY, unusable, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No redirect of the ten allowed has been taken, so the count cannot be what refuses a case
    // here.
    const Expected<std::string> next = redirect_target(c.target, 0, 10, c.from, c.policy);
    ASSERT_EQ(c.follows, next.has_value());
    EXPECT_EQ(c.outcome, c.follows ? *next : next.error());
  }
}

}  // namespace
}  // namespace tolvi
