/*
 * Checks the verdict of private_dir_fault on hand-built facts about a path (a directory flag, an
 * owner and a mode) for a given user id. Because the facts are plain values, the table can hold
 * root's and other users' directories without touching the file system.
 */
#include "base/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolvi {
namespace {

TEST(PrivateDirFault, OnlyTheUsersOwnDirectoryOfMode0700IsPrivate) {
  constexpr uid_t USER = 1000;
  struct Case {
    const char* name;
    DirFacts facts;
    DirFault fault;
  };
  // Rows with two faults fix the order of the checks: another user's file of mode 0600 is
  // NotADirectory, and another user's 01777 directory is OtherOwner, not NotPrivate. The mode must
  // match 0700 exactly, so 0500 fails for a missing bit and 02700 for an extra one.
  const Case cases[] = {
      {"the user's, 0700", {true, USER, S_IFDIR | 0700}, DirFault::None},
      {"the user's, open to all", {true, USER, S_IFDIR | 0777}, DirFault::NotPrivate},
      {"the user's, readable by all", {true, USER, S_IFDIR | 0755}, DirFault::NotPrivate},
      {"the user's, enterable by the group", {true, USER, S_IFDIR | 0710}, DirFault::NotPrivate},
      {"the user's, enterable by others", {true, USER, S_IFDIR | 0701}, DirFault::NotPrivate},
      {"the user's, not writable", {true, USER, S_IFDIR | 0500}, DirFault::NotPrivate},
      {"the user's, sticky", {true, USER, S_IFDIR | 01700}, DirFault::NotPrivate},
      {"the user's, set-group-id", {true, USER, S_IFDIR | 02700}, DirFault::NotPrivate},
      {"another user's, 0700", {true, USER + 1, S_IFDIR | 0700}, DirFault::OtherOwner},
      {"root's, 0700", {true, 0, S_IFDIR | 0700}, DirFault::OtherOwner},
      {"another user's, open to all", {true, 0, S_IFDIR | 01777}, DirFault::OtherOwner},
      {"the user's file", {false, USER, S_IFREG | 0700}, DirFault::NotADirectory},
      {"the user's socket", {false, USER, S_IFSOCK | 0700}, DirFault::NotADirectory},
      {"another user's file", {false, USER + 1, S_IFREG | 0600}, DirFault::NotADirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.fault, private_dir_fault(c.facts, USER));
  }
}

}  // namespace
}  // namespace tolvi
