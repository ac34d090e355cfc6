#pragma once

#include <string>
#include <string_view>

namespace tolvi {

/// `dir` joined with `name` by exactly one "/" (an empty `dir` adds none).
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace tolvi
