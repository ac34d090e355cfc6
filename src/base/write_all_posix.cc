/*
 * Repeats write until every byte is taken, dropping what each call accepted so that the next
 * resumes there.
 */
#include "base/write_all_posix.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/error_text.h"

namespace tolvi {

Expected<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // Bytes accepted by earlier rounds stay written.
    if (written < 0) return unexpected(error_text(errno));
    if (written == 0) return unexpected(std::string(SHORT_WRITE));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace tolvi
