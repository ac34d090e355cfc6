#pragma once

#include <string>
#include <string_view>

#include "main/event_queue.h"

namespace tolvi {

/// The whole request of a second start: these four bytes, then end of stream.
inline constexpr std::string_view SHOW_REQUEST = "show";

/// Tells a running instance listening at `socket_path` to show its window.
/// True when the request was sent: this process then has nothing to do.
/// Touches no toolkit.
bool hand_off(const std::string& socket_path);

/// Takes over `socket_path` (a stale file from an ended instance is
/// removed, the parent directory created) and serves hand-offs on a
/// detached thread for the life of the process. Failures are silent: the
/// instance then runs without a listener.
void start_instance_listener(const std::string& socket_path, LoopSender sender);

}  // namespace tolvi
