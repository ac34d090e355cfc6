#pragma once

#include <sys/types.h>

#include <string_view>

namespace tolvi {

/// What the system says of a folder, as far as whose it is goes: the fields
/// of its stat.
struct DirFacts {
  bool is_directory = false;
  uid_t owner = 0;
  /// The whole st_mode; the permission bits (with set-id and sticky) count.
  mode_t mode = 0;
};

/// Why a folder cannot hold `user`'s private files as it is.
enum class DirFault {
  None,
  NotADirectory,
  /// Another user could put files there, or take them away.
  OtherOwner,
  /// Its mode is not exactly 0700: others may enter it, the user cannot
  /// make files in it, or it has set-id or sticky bits.
  NotPrivate,
};

/// The first fault of a folder with these facts, in the order above. A
/// folder without fault is a directory of `user` with mode 0700.
DirFault private_dir_fault(const DirFacts& facts, uid_t user);

/// The fault in words, to follow "cannot use <folder>: ".
std::string_view dir_fault_text(DirFault fault);

}  // namespace tolvi
