#include "desktop/instance_request.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvi {
namespace {

using Kind = InstanceRequest::Kind;

TEST(InstanceRequest, OnlyExactShowAndWellFormedTokensCount) {
  const std::string longest(MAX_ACTIVATION_TOKEN_BYTES, 't');
  struct Case {
    const char* name;
    std::string bytes;
    InstanceRequest request;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request, parse_instance_request(c.bytes));
  }
}

TEST(InstanceRequest, ATokenRequestReadsBackAsItsTokenAndIsNeverShow) {
  for (const std::string token : {"x", "show", "launcher-1_TIME42", "a/b+c=d:e"}) {
    SCOPED_TRACE(token);
    const std::string request = token_request(token);
    EXPECT_NE(SHOW_REQUEST, request);
    EXPECT_EQ((InstanceRequest{Kind::Token, token}), parse_instance_request(request));
    EXPECT_LE(request.size(), MAX_INSTANCE_REQUEST_BYTES);
  }
  EXPECT_EQ("token ab", token_request("ab"));
}

}  // namespace
}  // namespace tolvi
