#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvi {

/// The swap script's entry in the work directory.
inline constexpr std::string_view SWAP_SCRIPT_NAME = "swap.sh";

/// How much of the end of install.sh's output the swap script keeps.
inline constexpr std::size_t INSTALL_OUTPUT_KEPT_BYTES = 4096;

/// The swap script, run by sh with the arguments: the old shell's process id,
/// the install prefix, the unpacked root, the work directory, the path of the
/// failed install's account (update/failed_install.h) and the version being
/// installed. It waits for the old process to end and runs the release's
/// install.sh, keeping the last 4096 bytes of its output (standard output and
/// error together) and its exit status. It removes the work directory. When
/// install.sh failed, it writes the version, that output and the status to
/// the account, through a temporary name beside it; when it succeeded, it
/// removes any account left from before. Then it starts the shell in the
/// prefix, the new one or, after a failure, the old one, which reports the
/// account. The script's standard error (the old shell's) becomes the
/// shell's; the script itself writes nothing there.
inline constexpr std::string_view SWAP_SCRIPT =
    "\n"
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done\n"
    "output=$({ sh \"$3/install.sh\" </dev/null 2>&1; printf '\\n%s' \"$?\"; } | tail -c 4096)\n"
    "status=${output##*[!0-9]}\n"
    "rm -rf \"$4\" 2>/dev/null\n"
    "if [ \"$status\" = 0 ]; then\n"
    "  rm -f \"$5\" 2>/dev/null\n"
    "else\n"
    "  printf '%s\\n%s\\n' \"$6\" \"$output\" 2>/dev/null >\"$5.new\" &&\n"
    "    mv -f \"$5.new\" \"$5\" 2>/dev/null\n"
    "fi\n"
    "rm -f \"$5.new\" 2>/dev/null\n"
    "trap '' HUP\n"
    "\"$2/bin/tolvi\" </dev/null >/dev/null &\n";

/// The command line that starts the swap script for `version`, with the
/// account of a failure at `failure_log`. A line feed or NUL in the version
/// becomes "_", so that the account's first line holds it whole.
std::vector<std::string> swap_command(std::string_view work_dir, long pid,
                                      std::string_view install_prefix, std::string_view failure_log,
                                      std::string_view version);

}  // namespace tolvi
