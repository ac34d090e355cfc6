#pragma once

#include <string>

#include "base/unique_fd.h"
#include "desktop/instance_request.h"
#include "loop/event_queue.h"

namespace tolvi {

/// Held by a start from before it tries to hand off until its listener is
/// bound, so that starts at the same moment queue up and all but the first
/// hand off to it. The lock is an flock on a file beside the socket, which
/// the kernel releases with the process: a file left by a killed instance
/// never blocks a start.
class InstanceLock {
 public:
  InstanceLock() = default;
  explicit InstanceLock(UniqueFd file) : file_(std::move(file)) {}

  void release() { file_ = UniqueFd(); }

 private:
  UniqueFd file_;
};

/// Waits for the lock that belongs to `socket_path`, creating the socket's
/// directory when it is missing. When the lock cannot be had (its file
/// cannot be opened, or another start holds it for longer than any start
/// takes to bind), the start goes ahead without it, as it would without
/// the lock at all.
InstanceLock lock_instance(const std::string& socket_path);

/// Tells a running instance listening at `socket_path` to show its window,
/// handing over `activation_token` first when it is not empty (see
/// instance_request.h). True when the "show" was sent: this process then has
/// nothing to do. Touches no toolkit.
bool hand_off(const std::string& socket_path, const std::string& activation_token);

/// Takes over `socket_path` (a stale file from an ended instance is
/// removed, the parent directory created) and serves hand-offs on a
/// detached thread for the life of the process: a "show" posts the "open"
/// menu command with the token handed over just before it, if any. Failures
/// are silent: the instance then runs without a listener. An ordinary end
/// leaves the socket's file (and the lock's) for the next start; a fatal end
/// removes both.
void start_instance_listener(const std::string& socket_path, LoopSender sender);

}  // namespace tolvi
