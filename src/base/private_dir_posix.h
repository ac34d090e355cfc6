#pragma once

#include <string>

#include "base/data_dir.h"
#include "base/expected.h"

namespace tolvi {

/// Makes sure `path` is a directory of this user that only this user can
/// enter (mode 0700), creating missing parents with the usual permissions. An
/// existing directory of this user is tightened to 0700; one that belongs to
/// another user, or is not a directory, is refused. In the user's own place
/// `path` may be a symbolic link to the directory (data moved to another
/// disk), and a directory whose mode the file system cannot change (vfat) is
/// used as it is. In the shared place neither is accepted. The error says
/// why.
Expected<void> ensure_private_dir(const std::string& path, DataDirPlace place);

/// The directory part of `path` ("/" for a file in the root, empty when
/// there is none).
std::string parent_of(const std::string& path);

/// Creates `path` and its missing parents with mode 0777 before the umask;
/// errors are ignored.
void create_dir_all(const std::string& path);

}  // namespace tolvi
