#pragma once

#include <optional>
#include <string>

#include "base/expected.h"
#include "downloads/download.h"

namespace tolvi {

/// Makes `folder` (and its missing parents) if need be, and in it a new,
/// hidden, private folder of this download's own, where the download is
/// written until it is complete; its path.
Expected<std::string> make_partial_folder(const std::string& folder);

/// Moves the complete file `from` into `folder` under `name`, or under the
/// first numbered name (numbered_file_name) that no file there has yet;
/// never replaces a file. A name the file system refuses as too long is
/// shortened, its extension kept (first_free_name). The new path.
Expected<std::string> move_to_free_name(const std::string& from, const std::string& folder,
                                        const std::string& name);

/// Removes a folder that make_partial_folder made, with whatever the
/// download left in it; errors are ignored.
void remove_partial_folder(const std::string& partial_folder);

/// Removes from `folder` the hidden folders that downloads of an earlier
/// run were written in (is_partial_folder_name), with what is in them: a
/// run that was killed leaves them. Only folders of that name that belong
/// to this user and are no links; nothing else in `folder` is touched.
/// Called by the one instance, which holds the data directory's lock.
void remove_stale_partial_folders(const std::string& folder);

/// The size and free space of the file system that holds `folder`; nullopt
/// when the system does not tell.
std::optional<DiskSpace> disk_space(const std::string& folder);

}  // namespace tolvi
