#pragma once

#include <string>
#include <string_view>

namespace tolvi {

/// The file in the data directory where the swap script leaves the account
/// of a release's install.sh that failed, for the next start to report.
inline constexpr std::string_view FAILED_INSTALL_LOG_NAME = "update-failure.log";

/// The most of that file a start reads; the swap script writes far less.
inline constexpr std::size_t FAILED_INSTALL_LOG_MAX_BYTES = 65536;

/// The path of that file in `data_dir`.
std::string failed_install_log_path(std::string_view data_dir);

/// The one line on standard error for the swap script's account `log`:
/// the release's version on the first line, then the end of its install.sh's
/// output (standard output and error together, perhaps cut at its start),
/// a line feed, and its exit status on the last line. "update: installing <version> failed: <the
/// last line of the output that is not blank>", or "... failed with status <status>" when the
/// output is blank; made harmless to a terminal as failure_line() does.
std::string failed_install_line(std::string_view log);

}  // namespace tolvi
