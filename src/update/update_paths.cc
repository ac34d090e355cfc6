/*
 * Tells whether the running executable sits in the per-user install place, and names the directory
 * an installation works in. Paths are compared as text, so symbolic links are not resolved and
 * ".." counts as an ordinary component.
 */
#include "update/update_paths.h"

#include "base/paths.h"

namespace tolvi {
namespace {

/// Whether the path is absolute, and its components other than "" and ".".
struct PathParts {
  bool is_absolute = false;
  std::vector<std::string_view> components;
  bool operator==(const PathParts&) const = default;
};

// The components are views into `path`, so the result must not outlive that text. "/a//b/./c/"
// gives absolute with a, b, c.
PathParts split_path(std::string_view path) {
  PathParts parts;
  parts.is_absolute = path.starts_with('/');
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (!component.empty() && component != ".") parts.components.push_back(component);
    // Needed to end the loop: npos + 1 wraps to 0, which would remove nothing.
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

bool is_same_path(std::string_view a, std::string_view b) { return split_path(a) == split_path(b); }

}  // namespace

std::optional<std::string> install_prefix_for(std::string_view executable, std::string_view home) {
  std::string prefix = join_path(home, ".local");
  if (!is_same_path(executable, join_path(prefix, "bin/tolvi"))) return std::nullopt;
  return prefix;
}

std::string work_directory(const EnvLookup& env, std::string_view version) {
  std::string name = "tolvi-update-";
  // Version "1/2" gives "tolvi-update-1_2".
  for (char c : version) name += (c == '/' || c == '\0') ? '_' : c;
  return join_path(temp_dir(env), name);
}

}  // namespace tolvi
