#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"

namespace tolvi {

/// The proxy for one request, taken from the environment.
struct ProxyChoice {
  /// The proxy address; empty for a direct connection.
  std::string proxy;
  /// Hosts reached directly (NO_PROXY, else no_proxy); empty for none.
  std::string no_proxy;
  bool operator==(const ProxyChoice&) const = default;
};

/// The proxy for `url`: for http addresses HTTP_PROXY, else http_proxy; for
/// https addresses HTTPS_PROXY, else https_proxy; failing those ALL_PROXY,
/// else all_proxy. Empty variables count as unset.
ProxyChoice proxy_for(std::string_view url, const EnvLookup& env);

/// The proxy URI of a direct connection.
inline constexpr std::string_view DIRECT_PROXY = "direct://";

/// A proxy choice in the terms of GIO's proxy resolvers.
struct ResolverSetup {
  /// The proxy as a URI ("http://host:port", "socks5://…"); DIRECT_PROXY
  /// for a direct connection.
  std::string proxy_uri;
  /// The hosts and domains reached directly, one per entry.
  std::vector<std::string> ignore_hosts;
  bool operator==(const ResolverSetup&) const = default;
};

/// The resolver set-up that does what `choice` says: a proxy without a
/// scheme is an HTTP proxy, "socks5h" is SOCKS5 with names resolved by the
/// proxy (which is how GIO speaks SOCKS5), the no-proxy list is split at
/// commas and blanks, and an entry "*" means no proxy for any host.
ResolverSetup resolver_setup(const ProxyChoice& choice);

}  // namespace tolvi
