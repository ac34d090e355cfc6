#include "downloads/download_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "base/error_text.h"
#include "base/paths.h"
#include "base/private_dir_posix.h"
#include "downloads/download.h"

namespace tolvi {
namespace {

enum class Move { Done, Taken, Failed };

/// Moves `from` to `to` unless `to` exists. Where the file system cannot do
/// that in one step, a hard link does it; where it has no links either
/// (vfat), an empty file made with O_EXCL claims the name first, so that
/// what is replaced is that claim and nothing of the user's.
Move move_unless_taken(const std::string& from, const std::string& to, int& error) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Move::Done;
  }
  if (errno == EEXIST) return Move::Taken;
  if (errno != EINVAL && errno != ENOSYS) {
    error = errno;
    return Move::Failed;
  }
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return Move::Done;
  }
  if (errno == EEXIST) return Move::Taken;
  const int claim = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (claim < 0) {
    if (errno == EEXIST) return Move::Taken;
    error = errno;
    return Move::Failed;
  }
  close(claim);
  if (rename(from.c_str(), to.c_str()) == 0) return Move::Done;
  error = errno;
  unlink(to.c_str());
  return Move::Failed;
}

}  // namespace

Expected<std::string> make_partial_folder(const std::string& folder) {
  create_dir_all(folder);
  // The leading dot keeps it out of the file manager's view.
  std::string pattern = join_path(folder, std::string(PARTIAL_FOLDER_PREFIX) + "XXXXXX");
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  if (mkdtemp(path.data()) == nullptr) {
    return unexpected("cannot write to " + folder + ": " + error_text(errno));
  }
  return std::string(path.data());
}

Expected<std::string> move_to_free_name(const std::string& from, const std::string& folder,
                                        const std::string& name) {
  std::string refused;
  int error = 0;
  const std::optional<std::string> saved = first_free_name(name, [&](const std::string& candidate) {
    const std::string to = join_path(folder, candidate);
    switch (move_unless_taken(from, to, error)) {
      case Move::Done:
        return NameTry::Moved;
      case Move::Taken:
        return NameTry::Taken;
      case Move::Failed:
        refused = to;
        return error == ENAMETOOLONG ? NameTry::TooLong : NameTry::Failed;
    }
    return NameTry::Failed;
  });
  if (saved) return join_path(folder, *saved);
  if (!refused.empty()) return unexpected("cannot save " + refused + ": " + error_text(error));
  return unexpected("no free name for " + name + " in " + folder);
}

void remove_partial_folder(const std::string& partial_folder) {
  std::error_code ignored;
  std::filesystem::remove_all(partial_folder, ignored);
}

void remove_stale_partial_folders(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    if (!is_partial_folder_name(entry->d_name)) continue;
    const std::string path = join_path(folder, entry->d_name);
    // A folder of this user's own, not a link to one: what a download of
    // this user's left.
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid()) {
      stale.push_back(path);
    }
  }
  closedir(dir);
  for (const std::string& path : stale) remove_partial_folder(path);
}

std::optional<DiskSpace> disk_space(const std::string& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return DiskSpace{.total_bytes = std::uint64_t{info.f_blocks} * info.f_frsize,
                   .free_bytes = std::uint64_t{info.f_bavail} * info.f_frsize};
}

}  // namespace tolvi
