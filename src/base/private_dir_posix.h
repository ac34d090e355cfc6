#pragma once

#include <string>
#include <string_view>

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

/// ensure_private_dir for a folder that is not the data directory: its
/// errors say "cannot use <what> <path>: ...".
Expected<void> ensure_private_folder(const std::string& path, DataDirPlace place,
                                     std::string_view what);

/// Whether `path` already is a directory of this user with mode 0700 (see
/// private_dir_fault), itself and not a symbolic link to one. Nothing is
/// made or changed: the folder is someone else's to make (the session's
/// runtime directory). The error says "cannot use <what> <path>: <why>".
Expected<void> check_private_dir(const std::string& path, std::string_view what);

/// The directory part of `path` ("/" for a file in the root, empty when
/// there is none).
std::string parent_of(const std::string& path);

/// Creates `path` and its missing parents with mode 0777 before the umask;
/// errors are ignored.
void create_dir_all(const std::string& path);

}  // namespace tolvi
