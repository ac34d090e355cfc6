/*
 * Checks the short text requests that parse_instance_request reads, and the holding place that
 * carries a token and a link over to the next show. Requests built by token_request and
 * link_request are parsed again and must give back the same kind and text, within the size limit.
 * PendingHandOver is driven with explicit time points, so no test waits: received stores a token
 * or a link, and take hands both out once, if they are still fresh.
 */
#include "desktop/instance_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tolvi {
namespace {

using Kind = InstanceRequest::Kind;
using namespace std::chrono_literals;

TEST(InstanceRequest, OnlyExactShowAndWellFormedTokensAndLinksCount) {
  const std::string longest(MAX_ACTIVATION_TOKEN_BYTES, 't');
  const std::string longest_link = "tolvi://" + std::string(MAX_LINK_BYTES - 8, 'l');
  struct Case {
    const char* name;
    std::string bytes;
    InstanceRequest request;
  };
  // An expected value of {} is a default InstanceRequest, the result for input that matches no
  // form. Matching covers the whole string: the NUL case passes the length 5 explicitly, because a
  // plain literal would end at the NUL and equal "show". Tokens refuse blanks and line feeds,
  // while a link may hold both.
  const Case cases[] = {
      {"show", "show", {Kind::Show, ""}},
      {"show and a line feed", "show\n", {}},
      {"capitals", "SHOW", {}},
      {"empty", "", {}},
      {"a prefix", "sho", {}},
      {"twice", "showshow", {}},
      {"a trailing NUL", std::string("show\0", 5), {}},
      {"token", "token launcher-1_TIME42", {Kind::Token, "launcher-1_TIME42"}},
      {"longest token", "token " + longest, {Kind::Token, longest}},
      {"token too long", "token " + longest + "t", {}},
      {"token with a blank", "token a b", {}},
      {"token with a line feed", "token ab\n", {}},
      {"token with two spaces before", "token  ab", {}},
      {"empty token", "token ", {}},
      {"token without its space", "token", {}},
      {"token in capitals", "TOKEN ab", {}},
      {"token then show", "token ab show", {}},
      {"link", "link tolvi://bot/b2?x=%C3%A4", {Kind::Link, "tolvi://bot/b2?x=%C3%A4"}},
      {"link with blanks and a line feed", "link tolvi://a b\n", {Kind::Link, "tolvi://a b\n"}},
      {"longest link", "link " + longest_link, {Kind::Link, longest_link}},
      {"link too long", "link " + longest_link + "a", {}},
      {"link of another scheme", "link https://x.test/", {}},
      {"link not UTF-8", "link tolvi://\xff", {}},
      {"empty link", "link ", {}},
      {"link without its space", "linktolvi://a", {}},
      {"link in capitals", "LINK tolvi://a", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request, parse_instance_request(c.bytes));
  }
}

TEST(InstanceRequest, ATokenRequestReadsBackAsItsTokenAndIsNeverShow) {
  // The token "show" is the telling one: its request is "token show", so the prefix keeps it apart
  // from SHOW_REQUEST.
  for (const std::string token : {"x", "show", "launcher-1_TIME42", "a/b+c=d:e"}) {
    SCOPED_TRACE(token);
    const std::string request = token_request(token);
    EXPECT_NE(SHOW_REQUEST, request);
    EXPECT_EQ((InstanceRequest{Kind::Token, token}), parse_instance_request(request));
    EXPECT_LE(request.size(), MAX_INSTANCE_REQUEST_BYTES);
  }
  EXPECT_EQ("token ab", token_request("ab"));
}

TEST(InstanceRequest, ALinkRequestReadsBackAsItsLinkAndFitsTheListenersBound) {
  const std::string longest_link = "tolvi://" + std::string(MAX_LINK_BYTES - 8, 'l');
  for (const std::string& link :
       {std::string("tolvi://x"), std::string("tolvi://show"), longest_link}) {
    // The longest link would flood the trace, so its first 20 characters stand for it.
    SCOPED_TRACE(link.substr(0, 20));
    const std::string request = link_request(link);
    EXPECT_EQ((InstanceRequest{Kind::Link, link}), parse_instance_request(request));
    EXPECT_LE(request.size(), MAX_INSTANCE_REQUEST_BYTES);
  }
  EXPECT_EQ("link tolvi://a", link_request("tolvi://a"));
}

TEST(PendingHandOver, TheNextShowTakesTheTokenAndTheLinkWhileTheyAreFresh) {
  using Clock = PendingHandOver::Clock;
  const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
  const InstanceRequest token{Kind::Token, "launcher_TIME1"};
  const InstanceRequest link{Kind::Link, "tolvi://a"};
  struct Step {
    std::optional<InstanceRequest> received;  // else a show
    std::chrono::milliseconds at;
    // Compared only in show steps; a received step leaves it at its default.
    HandOver shown{};
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Freshness includes its end: at exactly ACTIVATION_TOKEN_LIFETIME the link is still handed out,
  // 1 ms later it is not. Token and link are held side by side, so neither displaces the other.
  const Case cases[] = {
      {"a link alone", {{link, 0ms}, {std::nullopt, 10ms, {"", "tolvi://a"}}}},
      {"token and link",
       {{token, 0ms}, {link, 5ms}, {std::nullopt, 10ms, {"launcher_TIME1", "tolvi://a"}}}},
      {"only the next show",
       {{link, 0ms}, {std::nullopt, 10ms, {"", "tolvi://a"}}, {std::nullopt, 20ms, {}}}},
      {"a newer link replaces the older",
       {{link, 0ms},
        {InstanceRequest{Kind::Link, "tolvi://b"}, 5ms},
        {std::nullopt, 10ms, {"", "tolvi://b"}}}},
      {"expired",
       {{link, 0ms},
        {std::nullopt,
         std::chrono::duration_cast<std::chrono::milliseconds>(ACTIVATION_TOKEN_LIFETIME) + 1ms,
         {}}}},
      {"at the lifetime",
       {{link, 0ms},
        {std::nullopt,
         std::chrono::duration_cast<std::chrono::milliseconds>(ACTIVATION_TOKEN_LIFETIME),
         {"", "tolvi://a"}}}},
      {"a request that is neither is not kept",
       {{InstanceRequest{}, 0ms}, {std::nullopt, 10ms, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingHandOver pending;
    for (const Step& step : c.steps) {
      if (step.received) {
        pending.received(*step.received, t0 + step.at);
      } else {
        EXPECT_EQ(step.shown, pending.take(t0 + step.at));
      }
    }
  }
}

}  // namespace
}  // namespace tolvi
