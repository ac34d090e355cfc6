/*
 * Holds the find bar's logic apart from any widget: which command a key press means, and which
 * match of how many is selected. FindPosition is restarted for each new text, learns the total
 * when the count arrives and then follows the steps; find_count_text turns its state into the
 * label.
 */
#include "window/find_bar.h"

#include <string_view>

#include "base/translate.h"

namespace tolvi {
namespace {

/// Shift picks the previous match instead of the next.
FindCommand step(const FindKeyPress& press) {
  return press.has_shift ? FindCommand::Previous : FindCommand::Next;
}

// A text without the placeholder, such as a translation that leaves it out, stays as it is.
void replace_first(std::string& text, std::string_view placeholder, const std::string& value) {
  if (const std::size_t at = text.find(placeholder); at != std::string::npos) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::optional<FindCommand> find_command(const FindKeyPress& press, bool is_in_entry) {
  if (press.has_other_modifier) return std::nullopt;
  switch (press.key) {
    case FindKey::F:
      if (press.has_ctrl && !press.has_shift) return FindCommand::Open;
      return std::nullopt;
    case FindKey::G:
      if (press.has_ctrl) return step(press);
      return std::nullopt;
    case FindKey::F3:
      // Ctrl must be up here, while G needs it down: Ctrl+F3 is not the bar's.
      if (!press.has_ctrl) return step(press);
      return std::nullopt;
    case FindKey::Enter:
      if (is_in_entry && !press.has_ctrl) return step(press);
      return std::nullopt;
    case FindKey::Escape:
      if (is_in_entry && !press.has_ctrl && !press.has_shift) return FindCommand::Close;
      return std::nullopt;
    case FindKey::Other:
      return std::nullopt;
  }
  return std::nullopt;
}

void FindPosition::restart() {
  index_ = 0;
  total_.reset();
}

void FindPosition::counted(unsigned total) {
  total_ = total;
  // The search selects the first match as soon as it finds one.
  if (total == 0) {
    index_ = 0;
  } else if (index_ == 0) {
    // Only a fresh search starts at 1. A repeated count keeps the index where it is or pulls it
    // back into range: at 7 of 12, a new total of 5 gives 5.
    index_ = 1;
  } else if (index_ > total) {
    index_ = total;
  }
}

void FindPosition::stepped(FindCommand command) {
  // Without a known total there is no end to wrap at, and with no matches the index must stay 0.
  if (!total_ || *total_ == 0) return;
  const unsigned total = *total_;
  switch (command) {
    case FindCommand::Next:
      // With 12 matches, Next from 12 gives 1, and Previous from 1 gives 12.
      index_ = index_ >= total ? 1 : index_ + 1;
      break;
    case FindCommand::Previous:
      index_ = index_ <= 1 ? total : index_ - 1;
      break;
    case FindCommand::Open:
    case FindCommand::Close:
      break;
  }
}

std::string find_count_text(const FindPosition& position) {
  if (!position.total()) return "";
  if (*position.total() == 0) return tr("Keine Treffer");
  // TRANSLATORS: the find bar's count: the selected match of all matches.
  std::string text = tr("{index} von {total}");
  replace_first(text, "{index}", std::to_string(position.index()));
  replace_first(text, "{total}", std::to_string(*position.total()));
  return text;
}

}  // namespace tolvi
