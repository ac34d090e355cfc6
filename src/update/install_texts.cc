#include "update/install_texts.h"

#include "base/text.h"

namespace tolvi {

namespace {

void append_hex_byte(std::string& text, std::string_view prefix, unsigned char byte) {
  text += prefix;
  text += HEX_DIGITS[byte >> 4];
  text += HEX_DIGITS[byte & 0x0F];
}

/// The length of the well-formed UTF-8 sequence that starts `text`, or 0.
std::size_t utf8_sequence_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  if ((lead & 0xE0) == 0xC0) length = 2;
  if ((lead & 0xF0) == 0xE0) length = 3;
  if ((lead & 0xF8) == 0xF0) length = 4;
  if (length == 0 || length > text.size() || !is_valid_utf8(text.substr(0, length))) return 0;
  return length;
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
  for (std::size_t i = 0; i < reason.size();) {
    const auto byte = static_cast<unsigned char>(reason[i]);
    if (byte == '\n') {
      line += ' ';
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      append_hex_byte(line, "\\x", byte);
      ++i;
    } else if (byte < 0x80) {
      line += reason[i];
      ++i;
    } else if (const std::size_t length = utf8_sequence_length(reason.substr(i)); length == 0) {
      append_hex_byte(line, "\\x", byte);
      ++i;
    } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(reason[i + 1]) < 0xA0) {
      append_hex_byte(line, "\\u00", static_cast<unsigned char>(reason[i + 1]));
      i += 2;
    } else {
      line.append(reason.substr(i, length));
      i += length;
    }
  }
  return line;
}

}  // namespace tolvi
