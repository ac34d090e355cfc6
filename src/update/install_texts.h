#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvi {

/// Why an installation failed, for the one "update: " line on standard error.
inline constexpr std::string_view NO_PLACE_TO_INSTALL = "no place to install";
inline constexpr std::string_view ARCHIVE_WITHOUT_INSTALL_SH = "archive without install.sh";

/// "checksum <computed> instead of <expected>".
std::string checksum_mismatch(std::string_view computed, std::string_view expected);

/// Each word of `command` in double quotes (with '"' and '\' escaped by a
/// backslash, control characters written as \xHH), separated by blanks, then
/// " failed".
std::string command_failed(std::span<const std::string> command);

/// "archive larger than <max_bytes> bytes".
std::string archive_too_large(std::uint64_t max_bytes);

/// The line on standard error for a failed installation, without its line
/// feed: "update: " and `reason`, kept on one line and harmless to a
/// terminal. A line feed becomes a blank; every other C0 control and DEL
/// becomes \xHH, a C1 control (U+0080 to U+009F) \u00HH, and a byte outside
/// well-formed UTF-8 \xHH, with lower-case digits. Other text is unchanged.
std::string failure_line(std::string_view reason);

}  // namespace tolvi
