#pragma once

#include <functional>
#include <thread>

namespace tolvi {

/// Runs `body` on a new detached thread. A thread that cannot be started is
/// fatal ("failed to spawn thread", status 101).
void spawn_detached(std::function<void()> body);

/// Runs `body` on a new thread for the caller to join. A thread that cannot
/// be started is fatal, as for spawn_detached.
std::thread start_thread(std::function<void()> body);

}  // namespace tolvi
