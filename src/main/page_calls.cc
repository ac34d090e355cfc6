/*
 * Builds JavaScript source for calls into the page, and the JSON string literals that can go into
 * it.
 */
#include "main/page_calls.h"

namespace tolvi {

std::string json_string(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += HEX[(static_cast<unsigned char>(c) >> 4) & 0xF];
          out += HEX[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// `json_value` goes in as code, so it must already be valid JSON; `?.` makes the call do nothing
// when the page has no tolviDesktop object.
std::string reply_script(std::uint64_t id, std::string_view json_value) {
  std::string out = "window.tolviDesktop?.reply(";
  out += std::to_string(id);
  out += ", ";
  out += json_value;
  out += ')';
  return out;
}

std::string event_script(std::string_view name, std::string_view json_detail) {
  std::string out = "window.dispatchEvent(new CustomEvent(\"";
  out += name;
  out += "\", { detail: ";
  out += json_detail;
  out += " }))";
  return out;
}

}  // namespace tolvi
