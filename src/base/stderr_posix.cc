#include "base/stderr_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tolvi {
namespace {

int reserved_fd = STDERR_FILENO;

}  // namespace

void reserve_standard_error() {
  const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return;  // no standard error to keep
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) {
    close(saved);
    return;
  }
  dup2(null_fd, STDERR_FILENO);  // dup2 clears close-on-exec on fd 2
  close(null_fd);
  reserved_fd = saved;
}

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
