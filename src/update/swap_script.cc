/*
 * Builds the command line for the swap script from the update's paths and version.
 */
#include "update/swap_script.h"

#include "base/paths.h"
#include "update/update_paths.h"

namespace tolvi {

std::vector<std::string> swap_command(std::string_view work_dir, long pid,
                                      std::string_view install_prefix, std::string_view failure_log,
                                      std::string_view version) {
  std::string one_line;
  for (char c : version) one_line += (c == '\n' || c == '\0') ? '_' : c;
  // The script's path becomes $0, so the words after it are $1 to $6 and must keep the order in
  // which the script reads them.
  return {"sh",
          join_path(work_dir, SWAP_SCRIPT_NAME),
          std::to_string(pid),
          std::string(install_prefix),
          join_path(work_dir, UNPACKED_ROOT_NAME),
          std::string(work_dir),
          std::string(failure_log),
          one_line};
}

}  // namespace tolvi
