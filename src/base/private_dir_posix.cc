#include "base/private_dir_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace tolvi {
namespace {

std::string describe(const std::string& path, int error) {
  return "cannot use data directory " + path + ": " + std::strerror(error);
}

}  // namespace

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void create_dir_all(const std::string& path) {
  if (path.empty() || path == "/") return;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return;
  create_dir_all(parent_of(path));
  mkdir(path.c_str(), 0777);
}

Expected<void> ensure_private_dir(const std::string& path, DataDirPlace place) {
  create_dir_all(parent_of(path));
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return unexpected(describe(path, errno));
  // The checks and the chmod below work on the open directory, so they are
  // about the same one. Where every user may create entries, a link there
  // may be anyone's, and is not followed.
  const int no_follow = place == DataDirPlace::Shared ? O_NOFOLLOW : 0;
  const UniqueFd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | no_follow | O_CLOEXEC));
  if (!dir.is_open()) return unexpected(describe(path, errno));
  struct stat info {};
  if (fstat(dir.get(), &info) != 0) return unexpected(describe(path, errno));
  if (info.st_uid != geteuid()) {
    return unexpected("cannot use data directory " + path + ": it belongs to another user");
  }
  if ((info.st_mode & 07777) != 0700 && fchmod(dir.get(), 0700) != 0) {
    // A file system without modes (vfat) refuses the change. In the user's
    // own place only the user reaches the directory anyway; in the shared
    // place its mode is what keeps others out.
    if (place == DataDirPlace::Shared) return unexpected(describe(path, errno));
  }
  return {};
}

}  // namespace tolvi
