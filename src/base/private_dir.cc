/*
 * Judges a folder from facts its caller has already gathered, making no system call itself, and
 * puts the verdict into words.
 */
#include "base/private_dir.h"

#include <sys/stat.h>

namespace tolvi {

DirFault private_dir_fault(const DirFacts& facts, uid_t user) {
  if (!facts.is_directory) return DirFault::NotADirectory;
  if (facts.owner != user) return DirFault::OtherOwner;
  // The mask keeps set-id and sticky bits, so 01700 fails although its permission bits are 0700.
  if ((facts.mode & 07777) != S_IRWXU) return DirFault::NotPrivate;
  return DirFault::None;
}

std::string_view dir_fault_text(DirFault fault) {
  switch (fault) {
    case DirFault::None:
      return "";
    case DirFault::NotADirectory:
      return "it is not a directory";
    case DirFault::OtherOwner:
      return "it belongs to another user";
    case DirFault::NotPrivate:
      return "its mode is not 0700";
  }
  return "";
}

}  // namespace tolvi
