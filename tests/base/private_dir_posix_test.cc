// The data directory: made private, followed through the user's own link,
// used where the file system cannot change modes, and refused where another
// user could have put it. Each case runs the real ensure_private_dir in the
// probe, some with the system refusing every change of mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

/// Someone else than the tests' user.
constexpr uid_t OTHER_USER = 65534;

// Follows links, so for a link this is the mode of the directory it leads to. The mask drops the
// file type and keeps the permission bits with setuid, setgid and sticky. A path that cannot be
// read gives 0, which matches none of the modes expected here.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

/// A directory at `path` with mode 0755 (the umask aside).
void make_open_dir(const fs::path& path) {
  // The umask may take bits from the new directory, so chmod then sets the mode exactly; the
  // parents keep what the umask left them.
  fs::create_directories(path);
  chmod(path.c_str(), 0755);
}

/// What ensure_private_dir said for `path` in `place` ("own" or "shared").
std::string run_probe(const std::string& place, const fs::path& path, bool chmod_fails) {
  std::vector<std::string> env = {"PATH=" + test_support::search_path()};
  // Only the probe's environment names the library, so the chmod calls in this test program still
  // work and can set up the tree.
  if (chmod_fails) env.push_back(std::string("LD_PRELOAD=") + TOLVI_CHMOD_FAULT);
  const test_support::CommandResult result =
      test_support::run_command({TOLVI_PRIVATE_DIR_PROBE, place, path.string()}, env);
  // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void. A probe
  // that printed nothing gives "", which matches no outcome, so the case fails at the comparison
  // too.
  EXPECT_TRUE(result) << result.err;
  return test_support::lines_of(result.out).empty() ? "" : test_support::lines_of(result.out)[0];
}

/// One data directory and what becomes of it.
struct Case {
  // Also the source of the test's name, see case_name.
  const char* name;
  const char* place;
  /// Arranges the tree under `root`; returns the data directory's path.
  std::function<fs::path(const fs::path& root)> arrange;
  /// "ok", or the reason after "cannot use data directory PATH: ".
  std::string outcome;
  /// Checks of the tree afterwards.
  std::function<void(const fs::path& root, const fs::path& dir)> check;
  bool chmod_fails = false;
  /// Gives a directory to OTHER_USER.
  bool needs_root = false;
};

// Without this gtest would print the parameter as raw bytes, since the struct has no output
// operator.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

fs::path own_path(const fs::path& root) { return root / "home/.local/share/tolvi"; }
fs::path shared_path(const fs::path& root) { return root / "tmp/tolvi"; }

/// `link` leads to a directory of the disk elsewhere, mode 0755.
fs::path link_to_disk(const fs::path& link, const fs::path& root) {
  make_open_dir(root / "disk/tolvi");
  // The link's parent has to exist before the link can be made in it; the last part stays free for
  // the link itself.
  fs::create_directories(link.parent_path());
  fs::create_directory_symlink(root / "disk/tolvi", link);
  return link;
}

fs::path give_away(const fs::path& dir) {
  make_open_dir(dir);
  // The owner changes only after the directory has its mode. This function returns a value, so it
  // reports a failed chown with ADD_FAILURE and goes on.
  if (chown(dir.c_str(), OTHER_USER, OTHER_USER) != 0) ADD_FAILURE() << "chown " << dir;
  return dir;
}

// The link must still be a link with the same target: making the directory private may change the
// mode of what it leads to, but must not replace the link.
void link_and_disk_kept(const fs::path& root, const fs::path& dir, mode_t disk_mode) {
  EXPECT_TRUE(fs::is_symlink(dir));
  EXPECT_EQ(root / "disk/tolvi", fs::read_symlink(dir));
  EXPECT_EQ(disk_mode, mode_of(root / "disk/tolvi"));
}

const std::vector<Case>& cases() {
  // Built on the first call, so the list is ready whenever gtest asks for it, whatever the order
  // in which globals are set up. Several rows come in pairs that differ in the place: the same
  // link is followed and its target set to 0700 as "own", but refused and left at 0755 as
  // "shared". Where modes cannot be changed, an own directory is used at 0755 and a shared one is
  // refused. The first row creates nothing, so the probe has to make the parents as well.
  static const std::vector<Case> all = {
      {"new own directory", "own", own_path, "ok",
       [](const fs::path&, const fs::path& dir) { EXPECT_EQ(0700u, mode_of(dir)); }},
      {"own directory tightened", "own",
       [](const fs::path& root) {
         make_open_dir(own_path(root));
         return own_path(root);
       },
       "ok", [](const fs::path&, const fs::path& dir) { EXPECT_EQ(0700u, mode_of(dir)); }},
      {"own link to the user's directory on another disk", "own",
       [](const fs::path& root) { return link_to_disk(own_path(root), root); }, "ok",
       [](const fs::path& root, const fs::path& dir) { link_and_disk_kept(root, dir, 0700); }},
      {"link in the shared place", "shared",
       [](const fs::path& root) { return link_to_disk(shared_path(root), root); },
       "Not a directory",
       [](const fs::path& root, const fs::path& dir) { link_and_disk_kept(root, dir, 0755); }},
      {"own directory on a file system without modes", "own",
       [](const fs::path& root) {
         make_open_dir(own_path(root));
         return own_path(root);
       },
       "ok", [](const fs::path&, const fs::path& dir) { EXPECT_EQ(0755u, mode_of(dir)); }, true},
      {"own link to a directory on a file system without modes", "own",
       [](const fs::path& root) { return link_to_disk(own_path(root), root); }, "ok",
       [](const fs::path& root, const fs::path& dir) { link_and_disk_kept(root, dir, 0755); },
       true},
      {"shared directory on a file system without modes", "shared",
       [](const fs::path& root) {
         make_open_dir(shared_path(root));
         return shared_path(root);
       },
       "Operation not permitted",
       [](const fs::path&, const fs::path& dir) { EXPECT_EQ(0755u, mode_of(dir)); }, true},
      {"another user's own directory", "own",
       [](const fs::path& root) { return give_away(own_path(root)); }, "it belongs to another user",
       [](const fs::path&, const fs::path& dir) { EXPECT_EQ(0755u, mode_of(dir)); }, false, true},
      {"own link to another user's directory", "own",
       [](const fs::path& root) {
         // Only the target changes hands; the link stays with the user running the test, so the
         // refusal must come from looking at the directory behind it.
         give_away(root / "disk/tolvi");
         fs::create_directories(own_path(root).parent_path());
         fs::create_directory_symlink(root / "disk/tolvi", own_path(root));
         return own_path(root);
       },
       "it belongs to another user",
       [](const fs::path& root, const fs::path& dir) { link_and_disk_kept(root, dir, 0755); },
       false, true},
      {"another user's shared directory", "shared",
       [](const fs::path& root) { return give_away(shared_path(root)); },
       "it belongs to another user",
       [](const fs::path&, const fs::path& dir) { EXPECT_EQ(0755u, mode_of(dir)); }, false, true},
  };
  return all;
}

class PrivateDir : public ::testing::TestWithParam<Case> {};

TEST_P(PrivateDir, UsesTheUsersOwnDirectoryAndRefusesWhatOthersCouldHavePut) {
  const Case& c = GetParam();
  // Comes before anything is created; GTEST_SKIP returns from the test, so an ordinary user never
  // reaches the chown.
  if (c.needs_root && geteuid() != 0) {
    GTEST_SKIP() << "giving a directory to another user needs root";
  }
  const test_support::TempDir root("tolvi-private-dir");
  const fs::path dir = c.arrange(root.path());
  const std::string said = run_probe(c.place, dir, c.chmod_fails);
  if (c.outcome == "ok") {
    EXPECT_EQ("ok", said);
  } else {
    // The path in the message is the one passed in, so for a link it names the link and not its
    // target.
    EXPECT_EQ("cannot use data directory " + dir.string() + ": " + c.outcome, said);
  }
  // Runs after a refusal too, where it shows that the refused directory kept its mode.
  c.check(root.path(), dir);
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    // gtest allows only letters, digits and underscores in a test name, so "own directory
    // tightened" becomes own_directory_tightened. Two names that differ only in other characters
    // would clash. The cast is needed because isalnum is undefined for a negative char.
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivateDir, ::testing::ValuesIn(cases()), case_name);

}  // namespace
