/*
 * Turns the content of one connection into a typed request, builds such content for the sending
 * side, and holds a received token and link until a show takes them. Parsing reports no errors: a
 * known prefix with an invalid payload ends as Nothing, just like unknown bytes, and received()
 * ignores that kind.
 */
#include "desktop/instance_request.h"

#include <utility>

namespace tolvi {

InstanceRequest parse_instance_request(std::string_view bytes) {
  if (bytes == SHOW_REQUEST) return {InstanceRequest::Kind::Show, {}};
  if (bytes.starts_with(TOKEN_REQUEST_PREFIX)) {
    const std::string_view token = bytes.substr(TOKEN_REQUEST_PREFIX.size());
    if (is_valid_activation_token(token)) {
      return {InstanceRequest::Kind::Token, std::string(token)};
    }
  }
  if (bytes.starts_with(LINK_REQUEST_PREFIX)) {
    const std::string_view link = bytes.substr(LINK_REQUEST_PREFIX.size());
    if (check_link(link) == LinkCheck::IsLink) {
      return {InstanceRequest::Kind::Link, std::string(link)};
    }
  }
  return {};
}

std::string link_request(std::string_view link) {
  std::string request(LINK_REQUEST_PREFIX);
  request += link;
  return request;
}

void PendingHandOver::received(InstanceRequest request, Clock::time_point now) {
  switch (request.kind) {
    case InstanceRequest::Kind::Token:
      token_.received(std::move(request.text), now);
      break;
    case InstanceRequest::Kind::Link:
      link_ = std::move(request.text);
      link_received_at_ = now;
      break;
    case InstanceRequest::Kind::Nothing:
    case InstanceRequest::Kind::Show:
      break;
  }
}

HandOver PendingHandOver::take(Clock::time_point now) {
  // Emptied before its age is judged, so a stale link is dropped here too and cannot surface at a
  // later show.
  std::string link = std::exchange(link_, {});
  // A link exactly ACTIVATION_TOKEN_LIFETIME old still counts; a `now` before the receipt does
  // not.
  const bool is_fresh =
      now >= link_received_at_ && now - link_received_at_ <= ACTIVATION_TOKEN_LIFETIME;
  return {token_.take(now), is_fresh ? std::move(link) : std::string()};
}

std::string token_request(std::string_view token) {
  std::string request(TOKEN_REQUEST_PREFIX);
  request += token;
  return request;
}

}  // namespace tolvi
