/*
 * Starts threads and treats a refusal by the system as fatal; spawn_detached is start_thread with
 * the handle let go.
 */
#include "base/threads.h"

#include <system_error>

#include "base/fatal.h"

namespace tolvi {

std::thread start_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

void spawn_detached(std::function<void()> body) { start_thread(std::move(body)).detach(); }

}  // namespace tolvi
