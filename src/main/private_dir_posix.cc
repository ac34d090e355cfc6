/*
 * Creates a directory for this user alone, or tightens one that is already there, checking owner
 * and mode through an open descriptor.
 */
#include "main/private_dir_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvi {
namespace {

std::string describe(const std::string& path, int error) {
  return "cannot use data directory " + path + ": " + std::strerror(error);
}

}  // namespace

// "/a/b" gives "/a", "/a" gives "/", and "a" gives an empty string.
std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Recurses up to the nearest existing path, then creates downwards as the calls return; an empty
// parent or "/" ends it too.
void create_dir_all(const std::string& path) {
  if (path.empty() || path == "/") return;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return;
  create_dir_all(parent_of(path));
  mkdir(path.c_str(), 0777);
}

std::optional<std::string> ensure_private_dir(const std::string& path) {
  create_dir_all(parent_of(path));
  // EEXIST does not tell what is there; the open and the checks below decide.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return describe(path, errno);
  // Opened without following a link, so the checks and the chmod below are
  // about the same directory.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return describe(path, errno);
  struct stat info {};
  std::optional<std::string> error;
  // The mask takes in the set-id and sticky bits, so 0755 and 02700 both lead to fchmod().
  if (fstat(fd, &info) != 0) {
    error = describe(path, errno);
  } else if (info.st_uid != geteuid()) {
    error = "cannot use data directory " + path + ": it belongs to another user";
  } else if ((info.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
    error = describe(path, errno);
  }
  close(fd);
  return error;
}

}  // namespace tolvi
