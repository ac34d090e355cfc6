/*
 * Decides from plain values how an HTTP response is treated and words the failures, keeping no
 * state between calls. For each hop, the libsoup adapter passes the Location value through
 * names_location into body_use. It then reports the status on Fail, asks redirect_target for the
 * next address on Drop, or reads the body on Deliver. The redirect count and the current address
 * stay with the caller, which must pass both in.
 */
#include "net/http_rules.h"

#include "base/text.h"

namespace tolvi {
std::string url_scheme(std::string_view url) {
  const std::size_t end = url.find("://");
  return end == std::string_view::npos ? "" : ascii_lower(url.substr(0, end));
}

bool is_failure_status(long status) { return status >= 400 && status <= 599; }

std::string status_failure_text(long status, std::string_view address) {
  std::string text = "HTTP status " + std::to_string(status) + " for ";
  text += address;
  return text;
}

bool is_followed_redirect(long status, bool names_location) {
  return names_location && status >= 300 && status <= 399 && status != 304;
}

BodyUse body_use(long status, bool names_location) {
  if (is_failure_status(status)) return BodyUse::Fail;
  if (is_followed_redirect(status, names_location)) return BodyUse::Drop;
  return BodyUse::Deliver;
}

bool names_location(std::optional<std::string_view> location) {
  return location && location->find_first_not_of(" \t\r\n") != std::string_view::npos;
}

std::string connect_failure_text(std::string_view host, int port, std::string_view reason) {
  std::string text = "Failed to connect to ";
  text += host;
  text += " port " + std::to_string(port) + ": ";
  text += reason;
  return text;
}

std::string connect_timeout_reason(std::chrono::seconds limit) {
  return "no connection within " + std::to_string(limit.count()) + " s";
}

std::string cut_short_text(std::optional<std::uint64_t> remaining) {
  if (!remaining) return "transfer closed with outstanding read data remaining";
  return "transfer closed with " + std::to_string(*remaining) + " bytes remaining to read";
}

Expected<std::string> redirect_target(std::optional<std::string_view> target, int followed,
                                      int max_redirects, std::string_view from,
                                      HttpsRedirects https_redirects) {
  constexpr std::string_view UNUSABLE = "a redirect to an address that cannot be used";
  if (!target) return unexpected(std::string(UNUSABLE));
  // `followed` counts the redirects already taken, so with a limit of 10 the values 0 to 9 pass,
  // and the eleventh redirect, arriving with 10, fails.
  if (followed >= max_redirects) {
    return unexpected("more than " + std::to_string(max_redirects) + " redirects");
  }
  const std::string scheme = url_scheme(*target);
  if (scheme != "http" && scheme != "https") return unexpected(std::string(UNUSABLE));
  // `from` is the hop just left, not the address first asked for: under StayHttps a request begun
  // on http may go on over http, but once a hop is https the next must be too.
  if (https_redirects == HttpsRedirects::StayHttps && scheme == "http" &&
      url_scheme(from) == "https") {
    return unexpected("a redirect from https to http: " + std::string(*target));
  }
  return std::string(*target);
}

}  // namespace tolvi
