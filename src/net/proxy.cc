/*
 * Picks a request's proxy from environment variables and turns it into settings for GIO's proxy
 * resolver. proxy_for chooses the variables by the address's scheme, and resolver_setup then
 * normalises the proxy address and splits the exclusion list. Nothing is cached, so a redirect
 * from http to https can move the next hop to a different proxy.
 */
#include "net/proxy.h"

#include <algorithm>
#include <initializer_list>

#include "net/http_rules.h"

namespace tolvi {
namespace {

std::string first_set(const EnvLookup& env, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    std::optional<std::string> value = env(name);
    if (value && !value->empty()) return *value;
  }
  return {};
}

/// The entries of a no-proxy list: separated by commas or blanks.
std::vector<std::string> no_proxy_entries(std::string_view list) {
  constexpr std::string_view SEPARATORS = ", \t";
  std::vector<std::string> entries;
  while (!list.empty()) {
    const std::size_t start = list.find_first_not_of(SEPARATORS);
    if (start == std::string_view::npos) break;
    list.remove_prefix(start);
    // The last entry has no separator after it, so the search gives npos; the minimum turns that
    // into the rest of the list, which keeps remove_prefix within its bounds.
    const std::size_t end = std::min(list.find_first_of(SEPARATORS), list.size());
    entries.emplace_back(list.substr(0, end));
    list.remove_prefix(end);
  }
  return entries;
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
  if (choice.proxy.empty()) choice.proxy = first_set(env, {"ALL_PROXY", "all_proxy"});
  choice.no_proxy = first_set(env, {"NO_PROXY", "no_proxy"});
  return choice;
}

ResolverSetup resolver_setup(const ProxyChoice& choice) {
  ResolverSetup setup;
  std::vector<std::string> entries = no_proxy_entries(choice.no_proxy);
  if (choice.proxy.empty() || std::find(entries.begin(), entries.end(), "*") != entries.end()) {
    setup.proxy_uri = DIRECT_PROXY;
    return setup;
  }
  const std::string scheme = url_scheme(choice.proxy);
  if (scheme.empty()) {
    setup.proxy_uri = "http://" + choice.proxy;
  } else if (scheme == "socks5h") {
    setup.proxy_uri = "socks5" + choice.proxy.substr(scheme.size());
  } else {
    setup.proxy_uri = choice.proxy;
  }
  setup.ignore_hosts = std::move(entries);
  return setup;
}

}  // namespace tolvi
