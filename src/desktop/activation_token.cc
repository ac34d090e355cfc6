/*
 * Checks activation tokens and supplies them from two sources: the environment at launch, and a
 * later delivery that PendingActivationToken holds until take hands it out, at most once.
 */
#include "desktop/activation_token.h"

#include <algorithm>

namespace tolvi {

bool is_valid_activation_token(std::string_view token) {
  return !token.empty() && token.size() <= MAX_ACTIVATION_TOKEN_BYTES &&
         std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x21 && c <= 0x7e; });
}

std::string launch_activation_token(const EnvLookup& env) {
  // The order is the preference; an invalid first value falls through to the second.
  for (const std::string_view name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    std::optional<std::string> value = env(name);
    if (value && is_valid_activation_token(*value)) return std::move(*value);
  }
  return {};
}

void PendingActivationToken::received(std::string token, Clock::time_point now) {
  token_ = std::move(token);
  received_at_ = now;
}

std::string PendingActivationToken::take(Clock::time_point now) {
  std::string token = std::move(token_);
  // A moved-from string has no specified value.
  token_.clear();
  const bool is_fresh = now >= received_at_ && now - received_at_ <= ACTIVATION_TOKEN_LIFETIME;
  return is_fresh ? token : std::string();
}

}  // namespace tolvi
