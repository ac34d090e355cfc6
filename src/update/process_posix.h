#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/expected.h"

namespace tolvi {

/// Where a child's standard stream goes: shared with this process, the null
/// device, or (for standard error) the standard error that
/// reserve_standard_error() kept, which the shell's own descriptor 2 no
/// longer is.
enum class Stream { Inherit, Null, ReservedError };

struct ChildStreams {
  Stream in = Stream::Inherit;
  Stream out = Stream::Inherit;
  Stream err = Stream::Inherit;
};

/// Starts `command` (its first word looked up on PATH) with this process's
/// environment and working directory. The child gets no other descriptor
/// than its three streams and a default signal state; with `new_session` it
/// leads a session of its own, so that signals for this process's group or
/// terminal do not reach it. The child's process id, or the operating
/// system's text for why it did not start.
Expected<pid_t> spawn_process(const std::vector<std::string>& command, ChildStreams streams,
                              bool new_session);

/// How a child ended: Success is an exit with status 0; Failure is any
/// other status, a signal, or a child that could not be waited for.
enum class ChildExit { Success, Failure };

/// Starts `command` as spawn_process does, without a session of its own, and
/// waits for it. How it ended, or the text for why it did not start.
Expected<ChildExit> run_process(const std::vector<std::string>& command, ChildStreams streams);

}  // namespace tolvi
