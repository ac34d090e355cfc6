/*
 * Builds JavaScript by plain joining, so callers must pass finished JSON.
 */
#include "page/page_calls.h"

namespace tolvi {

std::string reply_script(std::uint64_t id, std::string_view json_value) {
  // Without `tolviDesktop` in the page, `?.` makes the script do nothing.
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
