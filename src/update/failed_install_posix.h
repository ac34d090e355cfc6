#pragma once

#include <optional>
#include <string>

namespace tolvi {

/// Takes the account of a failed install that the swap script left in
/// `data_dir` (update/failed_install.h): removes the file, so that the
/// account is reported once, and gives its one line for standard error.
/// nullopt when there is no such file (an install that went well leaves
/// none) or it is no regular file it can read, which is removed all the
/// same. A symbolic link is not followed.
std::optional<std::string> take_failed_install_report(const std::string& data_dir);

}  // namespace tolvi
