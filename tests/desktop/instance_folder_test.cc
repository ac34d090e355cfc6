/*
 * Tables check which folders may hold the single instance's socket, and in what order they are
 * tried, for a given environment, password database entry and user id. The environment and the
 * home lookup are passed in as functions, so the tests never touch the real ones. Whole lists are
 * compared, so a missing, extra or misplaced folder fails a row.
 */
#include "desktop/instance_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/environment.h"

namespace tolvi {

// Lets gtest print a folder readably. It stays outside the unnamed namespace because gtest finds
// it by argument-dependent lookup in the namespace of InstanceFolder.
void PrintTo(const InstanceFolder& folder, std::ostream* out) {
  *out << (folder.kind == InstanceFolder::Kind::Runtime ? "runtime " : "private ")
       << (folder.place == DataDirPlace::Own ? "own " : "shared ") << folder.path;
}

namespace {

using test_support::env_of;
using Kind = InstanceFolder::Kind;

constexpr uid_t USER = 1000;

// Stands in for the password database; nullopt means it knows no home for the user.
HomeLookup passwd_of(std::optional<std::string> home) {
  return [home] { return home; };
}

InstanceFolder runtime(std::string path) { return {std::move(path), Kind::Runtime}; }
InstanceFolder own(std::string path) { return {std::move(path), Kind::Private, DataDirPlace::Own}; }
InstanceFolder shared(std::string path) {
  return {std::move(path), Kind::Private, DataDirPlace::Shared};
}

TEST(InstanceFolders, RuntimeDirectoryThenDataDirectoryThenTheUsersTemporaryFolder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::optional<std::string> passwd;
    std::vector<InstanceFolder> folders;
  };
  const Case cases[] = {
      {"xdg variables",
       {{"XDG_DATA_HOME", "/d"}, {"XDG_RUNTIME_DIR", "/run/user/7"}, {"HOME", "/h"}},
       "/p",
       {runtime("/run/user/7"), own("/d/tolvi"), shared("/tmp/tolvi-1000")}},
      {"no XDG_DATA_HOME",
       {{"HOME", "/home/ada"}, {"TMPDIR", "/scratch"}},
       "/p",
       {own("/home/ada/.local/share/tolvi"), shared("/scratch/tolvi-1000")}},
      {"relative xdg variables count as unset",
       {{"XDG_DATA_HOME", "data"}, {"XDG_RUNTIME_DIR", "run"}, {"HOME", "/h"}},
       "/p",
       {own("/h/.local/share/tolvi"), shared("/tmp/tolvi-1000")}},
      {"empty xdg variables count as unset",
       {{"XDG_DATA_HOME", ""}, {"XDG_RUNTIME_DIR", ""}, {"HOME", "/h"}},
       std::nullopt,
       {own("/h/.local/share/tolvi"), shared("/tmp/tolvi-1000")}},
      {"home from the password database",
       {},
       "/var/lib/ada",
       {own("/var/lib/ada/.local/share/tolvi"), shared("/tmp/tolvi-1000")}},
      // The temporary folder is the data directory then, and asked once.
      {"no home at all", {{"TMPDIR", "/scratch"}}, std::nullopt, {shared("/scratch/tolvi-1000")}},
      {"no home, but a runtime directory",
       {{"XDG_RUNTIME_DIR", "/r"}},
       std::nullopt,
       {runtime("/r"), shared("/tmp/tolvi-1000")}},
      {"trailing slash on a base",
       {{"XDG_DATA_HOME", "/d/"}, {"XDG_RUNTIME_DIR", "/r/"}},
       std::nullopt,
       {runtime("/r/"), own("/d/tolvi"), shared("/tmp/tolvi-1000")}},
      {"non-UTF-8 paths are bytes",
       {{"XDG_DATA_HOME", "/d\xff"}, {"XDG_RUNTIME_DIR", "/r\xfe"}},
       std::nullopt,
       {runtime("/r\xfe"), own("/d\xff/tolvi"), shared("/tmp/tolvi-1000")}},
  };
  // The first rows set both HOME and a password entry of "/p", and HOME wins. In the trailing
  // slash row "/d/" becomes "/d/tolvi" with a single slash, while the runtime directory "/r/" is
  // kept as given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.folders, instance_folders(env_of(c.vars), passwd_of(c.passwd), USER));
  }
}

// The user id is the only thing that keeps these names apart in a shared folder. 4294967294 would
// come out as -2 if the id were formatted as a signed 32-bit number.
TEST(InstanceFolders, EachUserHasATemporaryFolderOfTheirOwn) {
  const auto last_of = [](uid_t user) {
    return instance_folders(env_of({{"HOME", "/h"}}), passwd_of(std::nullopt), user).back().path;
  };
  EXPECT_EQ("/tmp/tolvi-0", last_of(0));
  EXPECT_EQ("/tmp/tolvi-4294967294", last_of(4294967294U));
  EXPECT_NE(last_of(1000), last_of(1001));
}

}  // namespace
}  // namespace tolvi
