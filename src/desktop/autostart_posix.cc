#include "desktop/autostart_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/stderr_posix.h"
#include "base/unique_fd.h"
#include "base/write_all_posix.h"
#include "desktop/autostart.h"

namespace tolvi {
namespace {

/// An autostart entry is a few hundred bytes; a file past this is read only
/// this far.
constexpr std::size_t MAX_ENTRY_BYTES = 64 * 1024;

std::optional<std::string> read_entry(const std::string& path) {
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // Only a file is an entry: a folder or a pipe by that name is none.
  struct stat info {};
  if (!file.is_open() || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  while (text.size() < MAX_ENTRY_BYTES) {
    const ssize_t got = read(file.get(), buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

/// Makes `dir` and its missing parents, with the modes the user's umask
/// gives; true when it is a directory afterwards.
bool make_dirs(const std::string& dir) {
  struct stat info {};
  if (stat(dir.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const auto slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash))) return false;
  return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

}  // namespace

bool StartAtLogin::is_on() const {
  const std::optional<std::string> entry = read_entry(path_);
  return entry && is_autostart_enabled(*entry);
}

bool StartAtLogin::turn(bool on) const {
  if (!on) {
    if (unlink(path_.c_str()) != 0 && errno != ENOENT) return is_on();
    return false;
  }
  return write_entry() && is_on();
}

bool StartAtLogin::write_entry() const {
  const std::optional<std::string> text = autostart_entry_text(executable_);
  if (!text) {
    // The page hears "off"; the user hears why.
    write_error_line("Warning: cannot start at login: the desktop cannot start " + executable_ +
                     " from an autostart entry");
    return false;
  }
  const auto slash = path_.rfind('/');
  if (slash == std::string::npos || !make_dirs(path_.substr(0, slash))) return false;
  std::string partial = path_.substr(0, slash + 1) + "." + path_.substr(slash + 1) + ".XXXXXX";
  const UniqueFd file(mkostemp(partial.data(), O_CLOEXEC));
  if (!file.is_open()) return false;
  // The user's own session reads it: mode 0600, as mkostemp made it, will
  // do.
  const bool is_written = write_all(file.get(), *text) && fsync(file.get()) == 0 &&
                          rename(partial.c_str(), path_.c_str()) == 0;
  if (!is_written) unlink(partial.c_str());
  return is_written;
}

}  // namespace tolvi
