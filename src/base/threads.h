#pragma once

#include <functional>

namespace tolvi {

/// Runs `body` on a new detached thread. A thread that cannot be started is
/// fatal ("failed to spawn thread", status 101).
void spawn_detached(std::function<void()> body);

}  // namespace tolvi
