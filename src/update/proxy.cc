/*
 * Chooses a request's proxy settings by trying environment variables in a fixed order, where the
 * first non-empty value wins.
 */
#include "update/proxy.h"

#include <initializer_list>

#include "update/http_rules.h"

namespace tolvi {
namespace {

std::string first_set(const EnvLookup& env, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    std::optional<std::string> value = env(name);
    if (value && !value->empty()) return *value;
  }
  return {};
}

}  // namespace

ProxyChoice proxy_for(std::string_view url, const EnvLookup& env) {
  const std::string scheme = url_scheme(url);
  ProxyChoice choice;
  if (scheme == "http") {
    choice.proxy = first_set(env, {"HTTP_PROXY", "http_proxy"});
  } else if (scheme == "https") {
    choice.proxy = first_set(env, {"HTTPS_PROXY", "https_proxy"});
  }
  // An address of any other scheme also arrives here with an empty proxy, so only these two
  // variables can give it one.
  if (choice.proxy.empty()) choice.proxy = first_set(env, {"ALL_PROXY", "all_proxy"});
  choice.no_proxy = first_set(env, {"NO_PROXY", "no_proxy"});
  return choice;
}

}  // namespace tolvi
