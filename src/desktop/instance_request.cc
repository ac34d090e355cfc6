#include "desktop/instance_request.h"

namespace tolvi {

InstanceRequest parse_instance_request(std::string_view bytes) {
  if (bytes == SHOW_REQUEST) return {InstanceRequest::Kind::Show, {}};
  if (bytes.starts_with(TOKEN_REQUEST_PREFIX)) {
    const std::string_view token = bytes.substr(TOKEN_REQUEST_PREFIX.size());
    if (is_valid_activation_token(token)) {
      return {InstanceRequest::Kind::Token, std::string(token)};
    }
  }
  return {};
}

std::string token_request(std::string_view token) {
  std::string request(TOKEN_REQUEST_PREFIX);
  request += token;
  return request;
}

}  // namespace tolvi
