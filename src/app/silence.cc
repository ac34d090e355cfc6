/*
 * Decides from the level bits whether a log message is fatal, and builds the single line to print
 * for it.
 */
#include "app/silence.h"

namespace tolvi {
namespace {

/// `text` with every ASCII control character turned into a space.
std::string one_line(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as below 0x20;
    // the cast keeps them.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = ' ';
  }
  return line;
}

}  // namespace

bool is_fatal_log(unsigned level_flags) {
  // A warning flagged fatal is 16 | 2 = 18, and 18 & 7 = 2, so it counts; a plain warning gives 0.
  return (level_flags & (LOG_LEVEL_ERROR | LOG_FLAG_FATAL | LOG_FLAG_RECURSION)) != 0;
}

std::string fatal_log_line(std::string_view domain, std::string_view message) {
  std::string line = "tolvi: fatal error";
  if (!domain.empty()) line += " in " + one_line(domain);
  line += ": ";
  line += one_line(message);
  return line;
}

}  // namespace tolvi
