#include "base/private_dir_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/private_dir.h"
#include "base/unique_fd.h"

namespace tolvi {
namespace {

constexpr std::string_view DATA_DIR = "data directory";

std::string describe(std::string_view what, const std::string& path, std::string_view why) {
  std::string text = "cannot use ";
  text += what;
  text += ' ';
  text += path;
  text += ": ";
  text += why;
  return text;
}

std::string describe(std::string_view what, const std::string& path, int error) {
  return describe(what, path, std::strerror(error));
}

DirFacts facts_of(const struct stat& info) {
  return {.is_directory = S_ISDIR(info.st_mode), .owner = info.st_uid, .mode = info.st_mode};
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
  return ensure_private_folder(path, place, DATA_DIR);
}

Expected<void> ensure_private_folder(const std::string& path, DataDirPlace place,
                                     std::string_view what) {
  create_dir_all(parent_of(path));
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return unexpected(describe(what, path, errno));
  }
  // The checks and the chmod below work on the open directory, so they are
  // about the same one. Where every user may create entries, a link there
  // may be anyone's, and is not followed.
  const int no_follow = place == DataDirPlace::Shared ? O_NOFOLLOW : 0;
  const UniqueFd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | no_follow | O_CLOEXEC));
  if (!dir.is_open()) return unexpected(describe(what, path, errno));
  struct stat info {};
  if (fstat(dir.get(), &info) != 0) return unexpected(describe(what, path, errno));
  const DirFault fault = private_dir_fault(facts_of(info), geteuid());
  if (fault == DirFault::NotADirectory || fault == DirFault::OtherOwner) {
    return unexpected(describe(what, path, dir_fault_text(fault)));
  }
  if (fault == DirFault::NotPrivate && fchmod(dir.get(), 0700) != 0) {
    // A file system without modes (vfat) refuses the change. In the user's
    // own place only the user reaches the directory anyway; in the shared
    // place its mode is what keeps others out.
    if (place == DataDirPlace::Shared) return unexpected(describe(what, path, errno));
  }
  return {};
}

Expected<void> check_private_dir(const std::string& path, std::string_view what) {
  // A trailing slash would make the last name be followed, link or not.
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const UniqueFd dir(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.is_open()) return unexpected(describe(what, path, errno));
  struct stat info {};
  if (fstat(dir.get(), &info) != 0) return unexpected(describe(what, path, errno));
  if (const DirFault fault = private_dir_fault(facts_of(info), geteuid());
      fault != DirFault::None) {
    return unexpected(describe(what, path, dir_fault_text(fault)));
  }
  return {};
}

}  // namespace tolvi
