#include "update/failed_install_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/unique_fd.h"
#include "update/failed_install.h"

namespace tolvi {
namespace {

/// Up to `max_bytes` of the regular file at `path`, never following a
/// symbolic link; nullopt when it is missing, not a regular file or cannot
/// be read.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
  // Non-blocking, so that a pipe of that name cannot hold up the start.
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!file.is_open() || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  std::string text(max_bytes, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = read(file.get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  return text;
}

}  // namespace

std::optional<std::string> take_failed_install_report(const std::string& data_dir) {
  const std::string path = failed_install_log_path(data_dir);
  const std::optional<std::string> log = read_regular_file(path, FAILED_INSTALL_LOG_MAX_BYTES);
  // Reported once: the next start finds nothing. Where the data directory
  // cannot be changed, each start says it again rather than none.
  unlink(path.c_str());
  if (!log) return std::nullopt;
  return failed_install_line(*log);
}

}  // namespace tolvi
