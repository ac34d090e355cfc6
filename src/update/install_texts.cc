#include "update/install_texts.h"

#include "base/text.h"

namespace tolvi {

namespace {

void append_hex_byte(std::string& text, std::string_view prefix, unsigned char byte) {
  text += prefix;
  text += HEX_DIGITS[byte >> 4];
  text += HEX_DIGITS[byte & 0x0F];
}

}  // namespace

std::string checksum_mismatch(std::string_view computed, std::string_view expected) {
  std::string text = "checksum ";
  text += computed;
  text += " instead of ";
  text += expected;
  return text;
}

std::string command_failed(std::span<const std::string> command) {
  std::string text;
  for (const std::string& word : command) {
    if (!text.empty()) text += ' ';
    text += '"';
    for (char c : word) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) {
        // Keeps the failure on its one line of standard error.
        append_hex_byte(text, "\\x", byte);
        continue;
      }
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  text += " failed";
  return text;
}

std::string archive_too_large(std::uint64_t max_bytes) {
  return "archive larger than " + std::to_string(max_bytes) + " bytes";
}

std::string failure_line(std::string_view reason) {
  std::string line = "update: ";
  // The reason may carry a server's or an archive's bytes (a manifest's
  // address, a name in an error text): none of them may move the cursor,
  // start an escape sequence or split the line.
  for (std::string_view rest = reason; !rest.empty();) {
    const auto byte = static_cast<unsigned char>(rest[0]);
    const std::optional<CodePoint> next = next_code_point(rest);
    if (!next) {
      append_hex_byte(line, "\\x", byte);
    } else if (next->value == '\n') {
      line += ' ';
    } else if (is_control_character(next->value)) {
      // C0 and DEL as their byte, C1 as its code point.
      append_hex_byte(line, next->value < 0x80 ? "\\x" : "\\u00",
                      static_cast<unsigned char>(next->value));
    } else {
      line.append(rest.substr(0, next->length));
    }
    rest.remove_prefix(next ? next->length : 1);
  }
  return line;
}

}  // namespace tolvi
