#include "base/fatal.h"

#include <unistd.h>

#include <string>

#include "base/fatal_cleanup.h"
#include "base/stderr_posix.h"

namespace tolvi {

void fatal(const char* message, std::source_location where) {
  // Name the file from the source root, not the build machine's path.
  std::string file = where.file_name();
  if (const std::size_t src = file.rfind("/src/"); src != std::string::npos) {
    file.erase(0, src + 1);
  }
  write_error_line("tolvi: fatal error at " + file + ":" + std::to_string(where.line()) + ": " +
                   message);
  run_fatal_cleanups();
  _exit(101);
}

}  // namespace tolvi
