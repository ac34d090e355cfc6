#pragma once

// What a notice in the main window says. Texts only; window/notice_gtk shows
// them.

#include <string>

namespace tolvi {

/// The texts of a notice the window shows instead of its page: a headline, a
/// line of detail, the address it is about and the label of its one button.
struct NoticeTexts {
  std::string title;
  std::string detail;
  std::string address;
  std::string button;

  bool operator==(const NoticeTexts&) const = default;
};

}  // namespace tolvi
