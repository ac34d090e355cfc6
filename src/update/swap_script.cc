#include "update/swap_script.h"

#include "base/paths.h"
#include "update/update_paths.h"

namespace tolvi {

std::vector<std::string> swap_command(std::string_view work_dir, long pid,
                                      std::string_view install_prefix) {
  return {"sh",
          join_path(work_dir, SWAP_SCRIPT_NAME),
          std::to_string(pid),
          std::string(install_prefix),
          join_path(work_dir, UNPACKED_ROOT_NAME),
          std::string(work_dir)};
}

}  // namespace tolvi
