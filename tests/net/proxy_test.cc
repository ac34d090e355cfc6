// The proxy a request goes through, chosen from the environment.
#include "net/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/environment.h"

namespace tolvi {
namespace {

using test_support::env_of;

// The scheme's own variables are asked before the all-proxy pair, and the upper-case spelling wins
// wherever a case sets both. An empty value counts as unset: HTTP_PROXY="" with http_proxy="p2:2"
// gives p2:2. The second text of the expected choice is the no-proxy list, looked up separately,
// so it is filled even when no proxy is found.
TEST(ProxyFor, SchemeVariablesBeforeAllProxyUpperCaseFirst) {
  struct Case {
    const char* name;
    std::string url;
    std::map<std::string, std::string> vars;
    ProxyChoice expected;
  };
  const Case cases[] = {
      {"none", "http://a.test/", {}, {"", ""}},
      {"HTTP_PROXY honoured", "http://a.test/", {{"HTTP_PROXY", "p1:1"}}, {"p1:1", ""}},
      {"http_proxy", "http://a.test/", {{"http_proxy", "p2:2"}}, {"p2:2", ""}},
      {"upper before lower",
       "http://a.test/",
       {{"HTTP_PROXY", "p1:1"}, {"http_proxy", "p2:2"}},
       {"p1:1", ""}},
      {"empty upper skipped",
       "http://a.test/",
       {{"HTTP_PROXY", ""}, {"http_proxy", "p2:2"}},
       {"p2:2", ""}},
      {"https variables not for http",
       "http://a.test/",
       {{"HTTPS_PROXY", "s:1"}, {"https_proxy", "s:2"}},
       {"", ""}},
      {"HTTPS_PROXY",
       "https://a.test/",
       {{"HTTPS_PROXY", "s:1"}, {"HTTP_PROXY", "p:1"}},
       {"s:1", ""}},
      {"https_proxy", "HTTPS://a.test/", {{"https_proxy", "s:2"}}, {"s:2", ""}},
      {"ALL_PROXY fallback",
       "https://a.test/",
       {{"ALL_PROXY", "all:1"}, {"HTTP_PROXY", "p:1"}},
       {"all:1", ""}},
      {"all_proxy fallback", "http://a.test/", {{"all_proxy", "all:2"}}, {"all:2", ""}},
      {"ALL before all",
       "http://a.test/",
       {{"ALL_PROXY", "all:1"}, {"all_proxy", "all:2"}},
       {"all:1", ""}},
      {"scheme before all",
       "http://a.test/",
       {{"ALL_PROXY", "all:1"}, {"http_proxy", "p:2"}},
       {"p:2", ""}},
      {"NO_PROXY",
       "http://a.test/",
       {{"http_proxy", "p:2"}, {"NO_PROXY", "a.test,.b"}},
       {"p:2", "a.test,.b"}},
      {"no_proxy", "http://a.test/", {{"http_proxy", "p:2"}, {"no_proxy", "*"}}, {"p:2", "*"}},
      {"NO before no", "http://a.test/", {{"NO_PROXY", "x"}, {"no_proxy", "y"}}, {"", "x"}},
      {"no scheme", "a.test/x", {{"HTTP_PROXY", "p:1"}, {"all_proxy", "all:2"}}, {"all:2", ""}},
      {"other scheme", "ftp://a.test/x", {{"HTTP_PROXY", "p:1"}}, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, proxy_for(c.url, env_of(c.vars)));
  }
}

TEST(ResolverSetup, SaysInGioTermsWhatTheChoiceSays) {
  struct Case {
    const char* name;
    ProxyChoice choice;
    ResolverSetup expected;
  };
  const Case cases[] = {
      {"direct", {"", ""}, {"direct://", {}}},
      {"direct whatever the list", {"", "a.test"}, {"direct://", {}}},
      {"scheme kept", {"http://p.test:3128", ""}, {"http://p.test:3128", {}}},
      {"no scheme is http", {"p.test:3128", ""}, {"http://p.test:3128", {}}},
      {"https proxy", {"https://p.test", ""}, {"https://p.test", {}}},
      {"socks5h", {"socks5h://p.test:1080", ""}, {"socks5://p.test:1080", {}}},
      {"SOCKS5H", {"SOCKS5H://p.test:1080", ""}, {"socks5://p.test:1080", {}}},
      {"socks4a", {"socks4a://p.test:1080", ""}, {"socks4a://p.test:1080", {}}},
      {"credentials kept", {"http://u:pw@p.test:1", ""}, {"http://u:pw@p.test:1", {}}},
      {"list split at commas and blanks",
       {"p.test:1", " a.test, .b.test ,,127.0.0.1\t10.0.0.0/8 "},
       {"http://p.test:1", {"a.test", ".b.test", "127.0.0.1", "10.0.0.0/8"}}},
      {"star alone is every host", {"p.test:1", "*"}, {"direct://", {}}},
      {"star among others", {"p.test:1", "a.test, *"}, {"direct://", {}}},
      {"star in a name is a name", {"p.test:1", "*.a.test"}, {"http://p.test:1", {"*.a.test"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, resolver_setup(c.choice));
  }
}

}  // namespace
}  // namespace tolvi
