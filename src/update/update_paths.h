#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/config.h"

namespace tolvi {

/// The install prefix (`home` joined with ".local") when `executable`, a
/// canonical path, is `home`/.local/bin/tolvi compared component by
/// component; nullopt otherwise.
std::optional<std::string> install_prefix_for(std::string_view executable, std::string_view home);

/// `dir` joined with `name` by exactly one "/".
std::string join_path(std::string_view dir, std::string_view name);

/// Where one installation of `version` works: TMPDIR (else /tmp) joined with
/// "tolvi-update-" and the version, every "/" (and NUL) in it replaced by "_"
/// so that the entry lies directly inside the temporary directory.
std::string work_directory(const EnvLookup& env, std::string_view version);

/// Entries of the work directory.
inline constexpr std::string_view ARCHIVE_NAME = "archive";
inline constexpr std::string_view UNPACKED_ROOT_NAME = "Tolvi";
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
