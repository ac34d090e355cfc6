#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "desktop/activation_token.h"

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
//
// Anything else is ignored. The instance closes the connection once it has
// taken the request, without a word, as every version does. One that is
// ending, too late to show its window, answers "ending" before it closes;
// a connection it never read is reset. A start waits for the close of its
// "show": after "ending" or a reset no window shows, and the start goes on
// to become the instance itself.

inline constexpr std::string_view SHOW_REQUEST = "show";
inline constexpr std::string_view TOKEN_REQUEST_PREFIX = "token ";
/// The answer of an instance that is ending to a request it cannot serve.
inline constexpr std::string_view ENDING_REPLY = "ending";
/// No valid request is longer.
inline constexpr std::size_t MAX_INSTANCE_REQUEST_BYTES =
    TOKEN_REQUEST_PREFIX.size() + MAX_ACTIVATION_TOKEN_BYTES;

struct InstanceRequest {
  enum class Kind { Nothing, Show, Token };
  Kind kind = Kind::Nothing;
  /// The token of a Token request; empty otherwise.
  std::string token;
  bool operator==(const InstanceRequest&) const = default;
};

/// The request that the whole content of one connection makes.
InstanceRequest parse_instance_request(std::string_view bytes);

/// The content of the connection that hands `token` over; `token` is valid.
std::string token_request(std::string_view token);

}  // namespace tolvi
