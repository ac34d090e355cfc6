#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/expected.h"

namespace tolvi {

/// How the updater's requests go out. default_http_options() gives the
/// shell's own; tests change the certificates, environment and time limits.
struct HttpOptions {
  /// The trusted root certificates, PEM.
  std::string_view root_certificates;
  /// Where the proxy variables are read.
  EnvLookup env;
  /// Name resolution, connection and TLS set-up together.
  std::chrono::seconds connect_timeout{30};
  /// A request that receives nothing for this long fails.
  std::chrono::seconds idle_timeout{60};
  int max_redirects = 10;
};

/// The built-in root certificates, the process environment and the shell's
/// time limits.
HttpOptions default_http_options();

/// Takes one piece of a response body; an error stops the request and
/// becomes its result.
using BodyReceiver = std::function<Expected<void>(std::string_view piece)>;

/// Sends a GET for `url` (http or https), following redirects as
/// update/http_rules.h says, and hands the final response's body to
/// `receive` in pieces of at most 65,536 bytes, in order. Blocks; call it
/// from a worker thread. The error text when the request fails, also for a
/// final status from 400 to 599 (`receive` then sees nothing).
Expected<void> http_get(const std::string& url, const BodyReceiver& receive,
                        const HttpOptions& options);

/// The whole body of a successful GET; the error text when the request fails
/// or the body is longer than `max_bytes`.
Expected<std::string> http_get_text(const std::string& url, std::size_t max_bytes,
                                    const HttpOptions& options);

}  // namespace tolvi
