/*
 * Resolves the /proc/self/exe link with realpath, whose malloc'd result is copied and then freed.
 */
#include "base/executable_posix.h"

#include <stdlib.h>

#include <memory>

namespace tolvi {

std::optional<std::string> running_executable() {
  std::unique_ptr<char, decltype(&free)> resolved(realpath("/proc/self/exe", nullptr), &free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace tolvi
