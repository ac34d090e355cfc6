/*
 * Doubles each underscore and copies other bytes unchanged: "a_b" becomes "a__b".
 */
#include "tray/menu_label.h"

namespace tolvi {

std::string escape_mnemonic(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

}  // namespace tolvi
