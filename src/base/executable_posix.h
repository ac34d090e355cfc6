#pragma once

#include <optional>
#include <string>

namespace tolvi {

/// The running executable's path with every link resolved; nullopt when the
/// system does not tell.
std::optional<std::string> running_executable();

}  // namespace tolvi
