#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "desktop/activation_token.h"
#include "desktop/app_link.h"

namespace tolvi {

// What a second start sends to the running instance over its Unix socket.
// Each request is the whole content of one connection: the client connects,
// writes the request and ends its side of the connection.
//
//   "show"            shows the window. Exactly these four bytes; every
//                     version of the shell sends and understands it.
//   "token " TOKEN    an activation token (see is_valid_activation_token)
//                     for the next "show". Sent in a connection of its own
//                     before the "show", so that an instance of an earlier
//                     version, which ignores anything but "show", still
//                     shows its window. Never equal to "show".
//   "link " LINK      a link for the page (see check_link), exactly as the
//                     start was given it, for the next "show": the instance
//                     shows its window and raises the link in the page. Sent
//                     in a connection of its own after the token and before
//                     the "show", for the same reason: an earlier version
//                     ignores it and still shows its window.
//
// Anything else is ignored. The instance closes the connection once it has
// taken the request, without a word, as every version does. One that is
// ending, too late to show its window, answers "ending" before it closes;
// a connection it never read is reset. A start waits for the close of its
// "show": after "ending" or a reset no window shows, and the start goes on
// to become the instance itself.

inline constexpr std::string_view SHOW_REQUEST = "show";
inline constexpr std::string_view TOKEN_REQUEST_PREFIX = "token ";
inline constexpr std::string_view LINK_REQUEST_PREFIX = "link ";
/// The answer of an instance that is ending to a request it cannot serve.
inline constexpr std::string_view ENDING_REPLY = "ending";
/// No valid request is longer.
inline constexpr std::size_t MAX_INSTANCE_REQUEST_BYTES =
    std::max(TOKEN_REQUEST_PREFIX.size() + MAX_ACTIVATION_TOKEN_BYTES,
             LINK_REQUEST_PREFIX.size() + MAX_LINK_BYTES);

struct InstanceRequest {
  enum class Kind { Nothing, Show, Token, Link };
  Kind kind = Kind::Nothing;
  /// The token of a Token request, the link of a Link request; empty
  /// otherwise.
  std::string text;
  bool operator==(const InstanceRequest&) const = default;
};

/// What a second start hands over with its "show".
struct HandOver {
  /// The activation token its launcher gave it; empty when none.
  std::string activation_token;
  /// The link it was started with; empty when none.
  std::string link;
  bool operator==(const HandOver&) const = default;
};

/// The token and the link that a second start sent ahead of its "show",
/// each kept for ACTIVATION_TOKEN_LIFETIME and given to the next show only.
/// Time is passed in. Not thread-safe: one listener thread owns it.
class PendingHandOver {
 public:
  using Clock = PendingActivationToken::Clock;

  /// Takes a Token or Link request; replaces what it kept of that kind.
  void received(InstanceRequest request, Clock::time_point now);
  /// What a show at `now` gets; afterwards nothing is kept.
  HandOver take(Clock::time_point now);

 private:
  PendingActivationToken token_;
  std::string link_;
  Clock::time_point link_received_at_{};
};

/// The request that the whole content of one connection makes.
InstanceRequest parse_instance_request(std::string_view bytes);

/// The content of the connection that hands `token` over; `token` is valid.
std::string token_request(std::string_view token);

/// The content of the connection that hands `link` over; `link` is a link
/// (check_link).
std::string link_request(std::string_view link);

}  // namespace tolvi
