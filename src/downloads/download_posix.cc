#include "downloads/download_posix.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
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

/// The name pattern of the folders a download is written in; the leading dot
/// keeps them out of the file manager's view.
constexpr const char* PARTIAL_FOLDER_PATTERN = ".tolvi-download-XXXXXX";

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
  std::string pattern = join_path(folder, PARTIAL_FOLDER_PATTERN);
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  if (mkdtemp(path.data()) == nullptr) {
    return unexpected("cannot write to " + folder + ": " + error_text(errno));
  }
  return std::string(path.data());
}

Expected<std::string> move_to_free_name(const std::string& from, const std::string& folder,
                                        const std::string& name) {
  for (unsigned n = 0; n < MAX_NUMBERED_NAMES; ++n) {
    const std::string to = join_path(folder, numbered_file_name(name, n));
    int error = 0;
    switch (move_unless_taken(from, to, error)) {
      case Move::Done:
        return to;
      case Move::Taken:
        continue;
      case Move::Failed:
        return unexpected("cannot save " + to + ": " + error_text(error));
    }
  }
  return unexpected("no free name for " + name + " in " + folder);
}

void remove_partial_folder(const std::string& partial_folder) {
  std::error_code ignored;
  std::filesystem::remove_all(partial_folder, ignored);
}

}  // namespace tolvi
