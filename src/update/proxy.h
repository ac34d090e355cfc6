#pragma once

#include <string>
#include <string_view>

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

}  // namespace tolvi
