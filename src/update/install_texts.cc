#include "update/install_texts.h"

#include "base/text.h"

namespace tolvi {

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
        text += "\\x";
        text += HEX_DIGITS[byte >> 4];
        text += HEX_DIGITS[byte & 0x0F];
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

}  // namespace tolvi
