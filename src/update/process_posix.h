#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvi {

/// Where a child's standard stream goes: shared with this process or the
/// null device.
enum class Stream { Inherit, Null };

struct ChildStreams {
  Stream in = Stream::Inherit;
  Stream out = Stream::Inherit;
  Stream err = Stream::Inherit;
};

/// A started child, or the operating system's text for why it did not start.
using SpawnResult = std::variant<pid_t, std::string>;

/// Starts `command` (its first word looked up on PATH) with this process's
/// environment and working directory. The child gets no other descriptor
/// than its three streams and a default signal state; with `new_session` it
/// leads a session of its own, so that signals for this process's group or
/// terminal do not reach it.
SpawnResult spawn_process(const std::vector<std::string>& command, ChildStreams streams,
                          bool new_session);

/// Starts `command` and waits for it: nullopt when it could not start,
/// otherwise whether it exited with status 0.
struct RunResult {
  std::optional<std::string> start_error;
  bool succeeded = false;
};
RunResult run_process(const std::vector<std::string>& command, ChildStreams streams);

}  // namespace tolvi
