// Where the shell is installed and where an update unpacks.
#include "update/update_paths.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/environment.h"

namespace tolvi {
namespace {

using test_support::env_of;

// The comparison ignores repeated slashes and "." components but does not resolve "..":
// /home/u/../u is refused although it leads to the same place. Case counts, and a relative HOME
// never matches.
TEST(InstallPrefix, ComparesTheExecutableWithTheExpectedPathComponentWise) {
  struct Case {
    std::string executable;
    std::string home;
    // On a match the prefix is HOME as it was spelled, not its tidied form: "/home//u//" gives
    // "/home//u//.local". A slash is added only where HOME does not end in one. nullopt means the
    // executable is not the one expected under this HOME.
    std::optional<std::string> prefix;
  };
  const Case cases[] = {
      {"/home/u/.local/bin/tolvi", "/home/u", "/home/u/.local"},
      {"/home/u/.local/bin/tolvi", "/home/u/", "/home/u/.local"},
      {"/home/u/.local/bin/tolvi", "/home//u//", "/home//u//.local"},
      {"/home/u/.local/bin/tolvi", "/home/./u", "/home/./u/.local"},
      {"/home/u/.local/bin/tolvi", "//home/u", "//home/u/.local"},
      {"/home/u/.local/bin/tolvi/", "/home/u", "/home/u/.local"},
      {"/home/u/.local/bin/tolvi", "/home/u/../u", std::nullopt},
      {"/home/u/.local/bin/tolvi", "/home/U", std::nullopt},
      {"/home/u/.local/bin/tolvi", "home/u", std::nullopt},
      {"/home/u/.local/bin/tolvi", "/usr/home/u", std::nullopt},
      {"/usr/home/u/.local/bin/tolvi", "/home/u", std::nullopt},
      {"/home/u/.local/bin/tolvi2", "/home/u", std::nullopt},
      {"/home/u/.local/bin/Tolvi", "/home/u", std::nullopt},
      {"/home/u/bin/tolvi", "/home/u", std::nullopt},
      {"/usr/bin/tolvi", "/home/u", std::nullopt},
      {"/.local/bin/tolvi", "/", "/.local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable + " with HOME " + c.home);
    EXPECT_EQ(c.prefix, install_prefix_for(c.executable, c.home));
  }
}

TEST(WorkDirectory, TemporaryDirectoryAndASingleEntryNamedAfterTheVersion) {
  struct Case {
    // Unset and empty both lead to /tmp here, so an empty TMPDIR never puts the directory at the
    // root.
    std::optional<std::string> tmpdir;
    std::string version;
    std::string path;
  };
  // A slash or NUL in the version becomes "_", so "1.0/../x" cannot add path components. ".." may
  // stay, because behind the "tolvi-update-" prefix it is part of an ordinary name. The NUL row
  // passes its length of 3 explicitly; without it the string would end after "1".
  const Case cases[] = {
      {std::nullopt, "0.3.1", "/tmp/tolvi-update-0.3.1"},
      {"", "0.3.1", "/tmp/tolvi-update-0.3.1"},
      {"/var/tmp", "0.3.1", "/var/tmp/tolvi-update-0.3.1"},
      {"/var/tmp/", "0.3.1", "/var/tmp/tolvi-update-0.3.1"},
      {std::nullopt, "1.0/../x", "/tmp/tolvi-update-1.0_.._x"},
      {std::nullopt, "/", "/tmp/tolvi-update-_"},
      {std::nullopt, "..", "/tmp/tolvi-update-.."},
      {std::nullopt, "", "/tmp/tolvi-update-"},
      {std::nullopt, std::string("1\0x", 3), "/tmp/tolvi-update-1_x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::map<std::string, std::string> vars;
    // The variable is entered only when the row has a value, which keeps the unset case apart from
    // the empty one.
    if (c.tmpdir) vars["TMPDIR"] = *c.tmpdir;
    EXPECT_EQ(c.path, work_directory(env_of(vars), c.version));
  }
}

}  // namespace
}  // namespace tolvi
