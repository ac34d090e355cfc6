#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvi {

/// The swap script's entry in the work directory.
inline constexpr std::string_view SWAP_SCRIPT_NAME = "swap.sh";

/// The swap script, run by sh with the arguments: the old shell's process id,
/// the install prefix, the unpacked root and the work directory. It waits for
/// the old process to end, runs the release's install.sh, starts the newly
/// installed shell and removes the work directory.
inline constexpr std::string_view SWAP_SCRIPT =
    "\n"
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done\n"
    "sh \"$3/install.sh\" >/dev/null 2>&1\n"
    "nohup \"$2/bin/tolvi\" >/dev/null 2>&1 &\n"
    "rm -rf \"$4\"\n";

/// The command line that starts the swap script.
std::vector<std::string> swap_command(std::string_view work_dir, long pid,
                                      std::string_view install_prefix);

}  // namespace tolvi
