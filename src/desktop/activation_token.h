#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/env.h"

namespace tolvi {

/// The longest activation token taken from a launcher, a second start or a
/// notification server. Real ones are a few dozen bytes.
inline constexpr std::size_t MAX_ACTIVATION_TOKEN_BYTES = 512;

/// How long a token handed over by a second start waits for the "show" that
/// follows it. The two connections come one right after the other; a token
/// older than this belongs to a start that never got to its "show".
inline constexpr std::chrono::seconds ACTIVATION_TOKEN_LIFETIME{10};

/// Whether `token` may be passed on to the toolkit: 1 to
/// MAX_ACTIVATION_TOKEN_BYTES bytes of printable ASCII without blanks
/// (0x21 to 0x7E), which is what Wayland activation tokens and X11 startup
/// ids are made of.
bool is_valid_activation_token(std::string_view token);

/// The token this start was launched with: XDG_ACTIVATION_TOKEN (Wayland
/// launchers), else DESKTOP_STARTUP_ID (X11 launchers); empty when neither
/// holds a valid one.
std::string launch_activation_token(const EnvLookup& env);

/// The token a second start handed over, waiting for the "show" that
/// follows it. Kept for ACTIVATION_TOKEN_LIFETIME and given to the next show
/// only. Time is passed in. Not thread-safe: one listener thread owns it.
class PendingActivationToken {
 public:
  using Clock = std::chrono::steady_clock;

  /// Replaces any token kept before.
  void received(std::string token, Clock::time_point now);
  /// The token for a show at `now`, or empty when none is kept or it has
  /// expired; afterwards none is kept.
  std::string take(Clock::time_point now);

 private:
  std::string token_;
  Clock::time_point received_at_{};
};

}  // namespace tolvi
