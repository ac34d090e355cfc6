#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/expected.h"
#include "net/http_rules.h"

namespace tolvi {

/// How the updater's requests go out. default_http_options() gives the
/// shell's own; tests change the certificates, environment and time limits.
struct HttpOptions {
  /// The trusted root certificates, PEM.
  std::string_view root_certificates;
  /// Where the proxy variables are read.
  EnvLookup env;
  /// Name resolution, connection (through the proxy, if any) and TLS set-up
  /// together.
  std::chrono::seconds connect_timeout{30};
  /// A request that receives less than min_bytes_per_second on average over
  /// min_speed_window fails (net/transfer_watch.h); 0 bytes per second
  /// turns this off.
  std::uint64_t min_bytes_per_second = 1024;
  std::chrono::seconds min_speed_window{60};
  /// A request still running this long after it began fails, redirects
  /// included; nullopt: no such limit. download_archive and http_get_text
  /// set it, when it is unset, from their bound on the body:
  /// transfer_deadline(bound, min_average_bytes_per_second, connect_timeout)
  /// (net/transfer_watch.h). With 64 KiB per second that is 4 h 33 min for
  /// the 1 GiB archive bound and 190 s for the 10 MiB manifest bound, with
  /// the connection time.
  std::optional<std::chrono::seconds> deadline;
  std::uint64_t min_average_bytes_per_second = 64 * 1024;
  int max_redirects = 10;
  /// Whether a redirect may lead from https to http; the checker keeps its
  /// manifest on https.
  HttpsRedirects https_redirects = HttpsRedirects::MayLeaveHttps;
  /// download_archive fails as soon as an archive grows past this.
  std::uint64_t max_archive_bytes = std::uint64_t{1} << 30;
};

/// The built-in root certificates, the process environment and the shell's
/// time limits.
HttpOptions default_http_options();

/// `options` with the deadline of a body of at most `max_bytes`, unless they
/// have a deadline already.
HttpOptions with_body_deadline(HttpOptions options, std::uint64_t max_bytes);

/// The size of the one buffer a body passes through on its way to the
/// receiver.
inline constexpr std::size_t HTTP_BUFFER_BYTES = 65536;

/// Takes one piece of a response body; an error stops the request and
/// becomes its result.
using BodyReceiver = std::function<Expected<void>(std::string_view piece)>;

/// Sends a GET for `url` (http or https), following redirects as
/// net/http_rules.h and `options` say, and hands the final response's body to
/// `receive` in pieces of at most 65,536 bytes, in order: the bytes as the
/// server sent them, never decoded. Blocks; call it from a worker thread,
/// which it gives a main context of its own while it runs. The error text
/// when the request fails, also for a final status from 400 to 599
/// (`receive` then sees nothing).
Expected<void> http_get(const std::string& url, const BodyReceiver& receive,
                        const HttpOptions& options);

/// What http_get does, reading the body into the two halves of `buffer` in
/// turn instead of a buffer of its own: each piece stays unchanged until
/// `receive` has returned for the piece after it, so that the receiver may
/// go on working on a piece elsewhere while the next one arrives (such work
/// must end before `buffer` goes).
Expected<void> http_get_alternating(const std::string& url, std::span<char> buffer,
                                    const BodyReceiver& receive, const HttpOptions& options);

/// The whole body of a successful GET; the error text when the request fails
/// or the body is longer than `max_bytes`. Without a deadline in `options`,
/// the request gets the one of a body of `max_bytes`.
Expected<std::string> http_get_text(const std::string& url, std::size_t max_bytes,
                                    const HttpOptions& options);

}  // namespace tolvi
