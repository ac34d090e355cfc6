#pragma once

#include <string>

#include "base/expected.h"

namespace tolvi {

/// Makes `folder` (and its missing parents) if need be, and in it a new,
/// hidden, private folder of this download's own, where the download is
/// written until it is complete; its path.
Expected<std::string> make_partial_folder(const std::string& folder);

/// Moves the complete file `from` into `folder` under `name`, or under the
/// first numbered name (numbered_file_name) that no file there has yet;
/// never replaces a file. The new path.
Expected<std::string> move_to_free_name(const std::string& from, const std::string& folder,
                                        const std::string& name);

/// Removes a folder that make_partial_folder made, with whatever the
/// download left in it; errors are ignored.
void remove_partial_folder(const std::string& partial_folder);

}  // namespace tolvi
