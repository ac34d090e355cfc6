// Which directory an installation works in, given what holds the work
// directory's name.
#include "update/work_dir_choice.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

// The rows fix the precedence: an absent entry is Absent whatever the owner flag says, next a
// foreign owner outweighs the type, and only for our own entries does the type decide.
TEST(WorkDirChoice, ClassifiesTheEntryByTypeAndOwner) {
  const struct {
    const char* name;
    WorkEntryType type;
    bool is_ours;
    WorkEntry entry;
  } cases[] = {
      {"absent", WorkEntryType::Absent, true, WorkEntry::Absent},
      {"absent, owner meaningless", WorkEntryType::Absent, false, WorkEntry::Absent},
      {"our directory", WorkEntryType::Directory, true, WorkEntry::OurDirectory},
      {"our symbolic link", WorkEntryType::SymbolicLink, true, WorkEntry::OurSymlink},
      {"our plain file or other kind", WorkEntryType::Other, true, WorkEntry::OtherKind},
      {"another user's directory", WorkEntryType::Directory, false, WorkEntry::OtherUsers},
      {"another user's symbolic link", WorkEntryType::SymbolicLink, false, WorkEntry::OtherUsers},
      {"another user's file", WorkEntryType::Other, false, WorkEntry::OtherUsers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.entry, classify_work_entry(c.type, c.is_ours));
  }
}

// Two functions make up one decision: should_remove_work_entry says whether the entry is to be
// deleted, and choose_work_directory then takes the entry together with the outcome of that
// deletion.
TEST(WorkDirChoice, UsesTheNameOnlyWhenItIsFreeOrOurDirectoryWasRemoved) {
  const struct {
    const char* name;
    WorkEntry entry;
    bool should_remove;
    // Has a meaning only for OurDirectory, where true leads to Name and false to Fresh. The other
    // kinds appear with both values to show that the flag changes nothing: a symbolic link with
    // removed set still gets Fresh.
    bool removed;
    WorkDirChoice choice;
  } cases[] = {
      {"absent", WorkEntry::Absent, false, false, WorkDirChoice::Name},
      {"absent, removal meaningless", WorkEntry::Absent, false, true, WorkDirChoice::Name},
      {"our directory removed", WorkEntry::OurDirectory, true, true, WorkDirChoice::Name},
      {"our directory not removable", WorkEntry::OurDirectory, true, false, WorkDirChoice::Fresh},
      {"our symbolic link", WorkEntry::OurSymlink, false, false, WorkDirChoice::Fresh},
      {"our symbolic link, removal meaningless", WorkEntry::OurSymlink, false, true,
       WorkDirChoice::Fresh},
      {"another user's entry", WorkEntry::OtherUsers, false, false, WorkDirChoice::Fresh},
      {"another user's entry, removal meaningless", WorkEntry::OtherUsers, false, true,
       WorkDirChoice::Fresh},
      {"other kind", WorkEntry::OtherKind, false, false, WorkDirChoice::Fresh},
      {"other kind, removal meaningless", WorkEntry::OtherKind, false, true, WorkDirChoice::Fresh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // True for OurDirectory alone. Links, other kinds and other users' entries are left in place,
    // and the installation moves to a fresh directory.
    EXPECT_EQ(c.should_remove, should_remove_work_entry(c.entry));
    EXPECT_EQ(c.choice, choose_work_directory(c.entry, c.removed));
  }
}

// The suffix is appended to the whole path, so the fresh directory gets the same parent, and a
// relative name stays relative with no slash added. The six trailing X are the pattern that
// mkdtemp requires and replaces.
TEST(WorkDirChoice, FreshDirectoryTemplateSitsBesideTheName) {
  EXPECT_EQ("/tmp/tolvi-update-0.3.1-XXXXXX", fresh_work_dir_template("/tmp/tolvi-update-0.3.1"));
  EXPECT_EQ("tolvi-update-1-XXXXXX", fresh_work_dir_template("tolvi-update-1"));
}

}  // namespace
}  // namespace tolvi
