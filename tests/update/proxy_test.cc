// The proxy a request goes through, chosen from the environment.
#include "update/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/environment.h"

namespace tolvi {
namespace {

using test_support::env_of;

// Each row pairs a URL with a made-up environment and compares the whole choice. The expected
// order is the upper-case scheme variable, its lower-case form, then ALL_PROXY and all_proxy; an
// empty HTTP_PROXY counts as unset, so http_proxy gets its turn.
TEST(ProxyFor, SchemeVariablesBeforeAllProxyUpperCaseFirst) {
  struct Case {
    const char* name;
    std::string url;
    std::map<std::string, std::string> vars;
    // The proxy first, then the no-proxy list; either is empty when nothing applies.
    ProxyChoice expected;
  };
  // The no-proxy list comes back verbatim and is not applied here: "a.test,.b" names the URL's own
  // host, yet p:2 is still expected. It is also reported when no proxy is set, as {"", "x"} shows.
  // Without a scheme HTTP_PROXY is passed over, but all_proxy still applies.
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
    // The trace names the row in a failure, and EXPECT lets the later rows run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, proxy_for(c.url, env_of(c.vars)));
  }
}

}  // namespace
}  // namespace tolvi
