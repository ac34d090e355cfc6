// What an unpacked release must hold before the updater hands over to its
// install.sh.
#include "update/release_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tolvi {
namespace {

// The check sees a release only through a lookup from relative path to kind, so a map stands for
// the unpacked tree and no file is touched.
TEST(ReleaseLayout, NeedsInstallShAndTheExecutableAsRegularFiles) {
  using Tree = std::map<std::string, FileKind, std::less<>>;
  const Tree complete = {{"install.sh", FileKind::RegularFile},
                         {"bin", FileKind::Directory},
                         {"bin/tolvi", FileKind::RegularFile}};
  const auto with = [&complete](std::string path, FileKind kind) {
    Tree tree = complete;
    // Assignment through operator[] replaces the kind already there, where insert would keep the
    // old one. The change is made to a copy, so complete stays intact for later rows.
    tree[path] = kind;
    return tree;
  };
  const auto without = [&complete](const std::string& path) {
    Tree tree = complete;
    tree.erase(path);
    return tree;
  };
  struct Case {
    const char* name;
    Tree tree;
    bool is_complete;
  };
  // The "and more" row lists bin/tolvi but no bin entry and still passes, so the directory itself
  // is not required. Paths count from the release's own top: Tolvi/install.sh does not stand in
  // for install.sh.
  const Case cases[] = {
      {"install.sh and bin/tolvi", complete, true},
      {"and more",
       {{"install.sh", FileKind::RegularFile},
        {"uninstall.sh", FileKind::RegularFile},
        {"files.sh", FileKind::RegularFile},
        {"bin/tolvi", FileKind::RegularFile},
        {"share", FileKind::Directory},
        {"fifo", FileKind::Other}},
       true},
      {"empty", {}, false},
      {"without install.sh", without("install.sh"), false},
      {"without bin/tolvi", without("bin/tolvi"), false},
      {"install.sh a directory", with("install.sh", FileKind::Directory), false},
      {"bin/tolvi a directory", with("bin/tolvi", FileKind::Directory), false},
      {"install.sh something else", with("install.sh", FileKind::Other), false},
      {"bin/tolvi something else", with("bin/tolvi", FileKind::Other), false},
      {"both in the wrong place",
       {{"Tolvi/install.sh", FileKind::RegularFile}, {"tolvi", FileKind::RegularFile}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileKindLookup kind_of = [&c](std::string_view path) {
      // The tree's std::less<> lets find take the string_view directly. A path that is not in the
      // map becomes FileKind::Missing.
      const auto found = c.tree.find(path);
      return found == c.tree.end() ? FileKind::Missing : found->second;
    };
    EXPECT_EQ(c.is_complete, is_complete_release(kind_of));
  }
}

}  // namespace
}  // namespace tolvi
