#pragma once

// Files and directories of a test: a temporary directory that goes with its
// contents, and whole-file reads and writes.

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

/// A directory made with mkdtemp under TMPDIR (else /tmp) and removed with
/// everything in it on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "tolvi-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// The whole contents of a file, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
/// Writes `text` to `path` (making its directory first) with the given mode;
/// throws std::runtime_error when it cannot.
void write_file(const std::filesystem::path& path, const std::string& text, unsigned mode = 0644);
/// Whether anything, a dangling link included, is at `path`.
bool exists(const std::filesystem::path& path);
/// The lines of a text, each without its line feed.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace test_support
