/*
 * Joins two path pieces as plain text, without consulting the file system.
 */
#include "base/paths.h"

namespace tolvi {

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace tolvi
