/*
 * Decides whether an installation works under the plain directory name or in a fresh directory
 * beside it. The caller classifies the entry it found, removes it if should_remove_work_entry says
 * so, and passes the outcome to choose_work_directory.
 */
#include "update/work_dir_choice.h"

namespace tolvi {

WorkEntry classify_work_entry(WorkEntryType type, bool is_ours) {
  // Tested before the owner: an absent entry has none, and would otherwise count as another
  // user's.
  if (type == WorkEntryType::Absent) return WorkEntry::Absent;
  if (!is_ours) return WorkEntry::OtherUsers;
  switch (type) {
    case WorkEntryType::Directory:
      return WorkEntry::OurDirectory;
    case WorkEntryType::SymbolicLink:
      return WorkEntry::OurSymlink;
    case WorkEntryType::Absent:
    case WorkEntryType::Other:
      break;
  }
  return WorkEntry::OtherKind;
}

bool should_remove_work_entry(WorkEntry entry) { return entry == WorkEntry::OurDirectory; }

WorkDirChoice choose_work_directory(WorkEntry entry, bool removed) {
  switch (entry) {
    case WorkEntry::Absent:
      return WorkDirChoice::Name;
    case WorkEntry::OurDirectory:
      return removed ? WorkDirChoice::Name : WorkDirChoice::Fresh;
    case WorkEntry::OurSymlink:
    case WorkEntry::OtherUsers:
    case WorkEntry::OtherKind:
      break;
  }
  return WorkDirChoice::Fresh;
}

std::string fresh_work_dir_template(std::string_view named) {
  std::string path(named);
  // mkdtemp needs the six X at the very end.
  path += "-XXXXXX";
  return path;
}

}  // namespace tolvi
