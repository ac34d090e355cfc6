#include "base/threads.h"

#include <system_error>
#include <thread>

#include "base/fatal.h"

namespace tolvi {

void spawn_detached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

}  // namespace tolvi
