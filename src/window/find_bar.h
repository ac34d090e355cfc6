#pragma once

#include <optional>
#include <string>

namespace tolvi {

/// The keys the find bar cares about; every other key is Other.
enum class FindKey { F, G, F3, Enter, Escape, Other };

/// One key press as the find bar sees it.
struct FindKeyPress {
  FindKey key = FindKey::Other;
  bool has_ctrl = false;
  bool has_shift = false;
  /// Alt, Super, Hyper or Meta held.
  bool has_other_modifier = false;
};

enum class FindCommand { Open, Next, Previous, Close };

/// What a key press does for finding in the page. `is_in_entry` tells
/// whether the bar's entry has the keyboard: Enter and Escape are the
/// entry's (next, close) and the page's everywhere else. Ctrl+F opens the
/// bar; F3 and Ctrl+G go to the next match, with Shift to the previous one.
/// nullopt for a key that is not the bar's.
std::optional<FindCommand> find_command(const FindKeyPress& press, bool is_in_entry);

/// Which match of how many the bar shows. WebKit tells how many matches a
/// text has; which one is selected is followed here: the first after a new
/// search, then one on or back per step, wrapping at the ends.
class FindPosition {
 public:
  /// A new text is searched for: nothing is known of it yet.
  void restart();
  /// WebKit counted `total` matches for the text.
  void counted(unsigned total);
  /// The user stepped to the next or previous match (Next or Previous).
  void stepped(FindCommand command);

  /// 1-based; 0 while there is no match.
  unsigned index() const { return index_; }
  std::optional<unsigned> total() const { return total_; }

 private:
  unsigned index_ = 0;
  std::optional<unsigned> total_;
};

/// The bar's count: "3 von 12", "Keine Treffer" when the text is not in the
/// page, "" while the count is not known (or there is no text).
std::string find_count_text(const FindPosition& position);

}  // namespace tolvi
