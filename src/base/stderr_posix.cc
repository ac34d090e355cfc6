#include "base/stderr_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/unique_fd.h"

namespace tolvi {
namespace {

int reserved_fd = STDERR_FILENO;

}  // namespace

void reserve_standard_error() {
  UniqueFd saved(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!saved.is_open()) return;  // no standard error to keep
  const UniqueFd null_fd(open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_fd.is_open()) return;
  dup2(null_fd.get(), STDERR_FILENO);  // dup2 clears close-on-exec on fd 2
  // Kept for the life of the process.
  reserved_fd = saved.release();
}

int reserved_standard_error() { return reserved_fd; }

void write_error_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = write(reserved_fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace tolvi
