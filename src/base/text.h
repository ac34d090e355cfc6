#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tolvi {

/// The lower-case hexadecimal digits, indexed by value.
inline constexpr char HEX_DIGITS[] = "0123456789abcdef";

/// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

/// Removes every trailing "/" and nothing else.
std::string strip_trailing_slashes(std::string_view text);

/// `text` with the ASCII letters A to Z in lower case.
std::string ascii_lower(std::string_view text);

/// The bytes as lower-case hexadecimal, two digits per byte.
std::string hex_lower(std::span<const unsigned char> bytes);

}  // namespace tolvi
