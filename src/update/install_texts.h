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

}  // namespace tolvi
