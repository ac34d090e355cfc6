#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvi {

/// The lower-case hexadecimal digits, indexed by value.
inline constexpr char HEX_DIGITS[] = "0123456789abcdef";

/// One character decoded from UTF-8: its code point and how many bytes its
/// sequence takes.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
  bool operator==(const CodePoint&) const = default;
};

/// The character whose well-formed UTF-8 sequence starts `text`; none when
/// `text` is empty or starts with anything else: a stray continuation byte,
/// a lead byte no sequence has, a sequence cut short, an overlong form, a
/// surrogate (U+D800 to U+DFFF) or a value past U+10FFFF. Every reader of
/// UTF-8 in tolvi decodes through this one function.
std::optional<CodePoint> next_code_point(std::string_view text);

/// True for the control characters (general category Cc): C0 (U+0000 to
/// U+001F), DEL (U+007F) and C1 (U+0080 to U+009F).
constexpr bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

/// True for the characters that show nothing of their own yet change how
/// the text around them reads: the format characters (general category Cf:
/// soft hyphen, zero-width characters, bidirectional marks, embeddings,
/// overrides and isolates, the byte order mark, tags, as of Unicode 15.1),
/// the line separator (Zl, U+2028) and the paragraph separator (Zp, U+2029).
bool is_format_or_separator_character(char32_t c);

/// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

/// Removes every trailing "/" and nothing else.
std::string strip_trailing_slashes(std::string_view text);

/// `text` with the ASCII letters A to Z in lower case.
std::string ascii_lower(std::string_view text);

/// The bytes as lower-case hexadecimal, two digits per byte.
std::string hex_lower(std::span<const unsigned char> bytes);

}  // namespace tolvi
