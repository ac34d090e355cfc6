#pragma once

#include <string>
#include <string_view>

namespace tolvi {

/// What the entry at the work directory's name is, as lstat tells it: the
/// entry itself, never what a symbolic link points at.
enum class WorkEntryType { Absent, Directory, SymbolicLink, Other };

/// The entry at the work directory's name, for the choice below.
enum class WorkEntry {
  Absent,
  /// A real directory owned by the user the updater runs as.
  OurDirectory,
  /// A symbolic link owned by that user.
  OurSymlink,
  /// Anything owned by another user.
  OtherUsers,
  /// Anything else of the user's: a plain file, a fifo, a socket, a device.
  OtherKind,
};

/// Names the entry from its type and whether its owner is the user.
WorkEntry classify_work_entry(WorkEntryType type, bool is_ours);

/// Whether the entry is removed before the name is made anew: only a real
/// directory of the user's, which is an earlier attempt's leftover.
bool should_remove_work_entry(WorkEntry entry);

/// Which directory an installation works in.
enum class WorkDirChoice {
  /// The name itself, made anew for the user alone.
  Name,
  /// A fresh private directory beside it (fresh_work_dir_template).
  Fresh,
};

/// The name when it is free (absent) or was freed (the user's directory,
/// `removed` when its removal worked); a fresh directory whenever the name is
/// held by another user, a symbolic link, some other kind of file, or a
/// directory that could not be removed. `removed` is ignored for entries that
/// are not removed.
WorkDirChoice choose_work_directory(WorkEntry entry, bool removed);

/// The mkdtemp template of the fresh directory for the work directory
/// `named`: the same path followed by "-XXXXXX".
std::string fresh_work_dir_template(std::string_view named);

}  // namespace tolvi
