#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace tolvi {

// The updater's HTTP rules, apart from any HTTP library: which responses
// fail, which redirects are followed and where to, and the texts of those
// failures. An adapter sends the requests and applies these.

/// The scheme of `url` (the text before "://") in lower case; empty when
/// there is no "://".
std::string url_scheme(std::string_view url);

/// A status from 400 to 599: the request fails with status_failure_text.
bool is_failure_status(long status);

/// "HTTP status <status> for <address>".
std::string status_failure_text(long status, std::string_view address);

/// A response that is a followed redirect: a status from 300 to 399 other
/// than 304, naming a Location. Any other response is the final one.
bool is_followed_redirect(long status, bool names_location);

/// What becomes of the body of a response: a failing status stops the
/// request before its body reaches the receiver, the body of a followed
/// redirect is dropped, and any other body is delivered.
enum class BodyUse { Fail, Drop, Deliver };
BodyUse body_use(long status, bool names_location);

/// Whether a response's Location header (nullopt when it has none) names
/// an address: a blank value names none.
bool names_location(std::optional<std::string_view> location);

/// The text of a connection that could not be made to `host` at `port`, for
/// `reason`: "Failed to connect to <host> port <port>: <reason>".
std::string connect_failure_text(std::string_view host, int port, std::string_view reason);

/// The reason a connection that took longer than `limit` was given up.
std::string connect_timeout_reason(std::chrono::seconds limit);

/// The text of a body that ended early: with the bytes still missing when
/// the length was announced, "transfer closed with <n> bytes remaining to
/// read".
std::string cut_short_text(std::optional<std::uint64_t> remaining);

/// Whether a request may be redirected from https to http.
enum class HttpsRedirects {
  /// To http and https alike.
  MayLeaveHttps,
  /// Only to https: what was asked for over https is read over https.
  StayHttps,
};

/// The address of the next hop after `followed` redirects have been
/// followed, given the redirect's absolute target (nullopt when the Location
/// could not be made into one) and the address it came from. A request
/// follows at most `max_redirects` redirects, and only to http and https
/// addresses; with HttpsRedirects::StayHttps, not from https to http.
Expected<std::string> redirect_target(std::optional<std::string_view> target, int followed,
                                      int max_redirects, std::string_view from,
                                      HttpsRedirects https_redirects);

}  // namespace tolvi
