#pragma once

#include <string>

#include "base/expected.h"

namespace tolvi {

/// Makes sure `path` is a directory that only this user can enter (mode
/// 0700), creating missing parents with the usual permissions. An existing
/// directory of this user is tightened to 0700; one that belongs to another
/// user, or is not a directory, is refused. The error says why.
Expected<void> ensure_private_dir(const std::string& path);

/// The directory part of `path` ("/" for a file in the root, empty when
/// there is none).
std::string parent_of(const std::string& path);

/// Creates `path` and its missing parents with mode 0777 before the umask;
/// errors are ignored.
void create_dir_all(const std::string& path);

}  // namespace tolvi
