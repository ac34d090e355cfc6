#pragma once

// Builds gzip-compressed tar archives member by member, so that tests can
// make the ones no well-behaved tool writes (".." and absolute names, links
// pointing out).

#include <string>
#include <vector>

namespace update_test {

struct TarMember {
  enum class Type { File, Directory, Symlink, Hardlink };
  std::string name;
  Type type = Type::File;
  /// The content of a file, or the target of a link.
  std::string data;
  unsigned mode = 0644;
};

TarMember file_member(std::string name, std::string content, unsigned mode = 0644);
TarMember directory_member(std::string name);
TarMember symlink_member(std::string name, std::string target);

/// The archive in ustar format, compressed with the system's gzip.
std::string tar_gz(const std::vector<TarMember>& members, const std::string& scratch_dir);

}  // namespace update_test
