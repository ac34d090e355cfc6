/*
 * Checks the logic of the find bar without opening a window: which command a key press stands for,
 * and what the match counter shows. The first part is a stateless table, in which the key, its
 * modifiers and the place of the focus go into find_command and a command or nothing comes out.
 * The second part drives one FindPosition through counts, steps and a restart, so each expectation
 * there depends on the calls before it. FindCommand links the two, since the commands that keys
 * produce are also what moves the position.
 */
#include "window/find_bar.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tolvi {
namespace {

// Turns the result into text so that a failed comparison reads as words, with "none" for a key the
// find bar leaves alone.
const char* name(std::optional<FindCommand> command) {
  if (!command) return "none";
  // Has no default label, so compilers that check enum switches can report a FindCommand added
  // later; the "?" below catches values outside the enum.
  switch (*command) {
    case FindCommand::Open:
      return "open";
    case FindCommand::Next:
      return "next";
    case FindCommand::Previous:
      return "previous";
    case FindCommand::Close:
      return "close";
  }
  return "?";
}

TEST(FindBar, KeysOpenStepAndCloseWhereTheyBelong) {
  struct Case {
    FindKeyPress press;
    bool is_in_entry;
    const char* command;
  };
  const FindKey F = FindKey::F;
  const FindKey G = FindKey::G;
  const FindKey F3 = FindKey::F3;
  const FindKey ENTER = FindKey::Enter;
  const FindKey ESC = FindKey::Escape;
  // Modifiers must match exactly: Ctrl+F opens, but Ctrl+Shift+F does nothing. Shift reverses the
  // direction for F3, Ctrl+G and Enter. F3 and Ctrl+G step with the focus in either place, while a
  // plain G in the entry has to remain typed text.
  const Case cases[] = {
      // {key, ctrl, shift, other modifier}
      {{F, true, false, false}, false, "open"},
      {{F, true, false, false}, true, "open"},
      {{F, false, false, false}, false, "none"},
      {{F, true, true, false}, false, "none"},
      {{F, true, false, true}, false, "none"},
      {{F3, false, false, false}, false, "next"},
      {{F3, false, true, false}, false, "previous"},
      {{F3, false, false, false}, true, "next"},
      {{F3, true, false, false}, false, "none"},
      {{G, true, false, false}, false, "next"},
      {{G, true, true, false}, false, "previous"},
      {{G, true, true, false}, true, "previous"},
      {{G, false, false, false}, true, "none"},
      {{G, true, false, true}, false, "none"},
      // Enter and Escape are the entry's; on the page they stay the page's.
      {{ENTER, false, false, false}, true, "next"},
      {{ENTER, false, true, false}, true, "previous"},
      {{ENTER, true, false, false}, true, "none"},
      {{ENTER, false, false, false}, false, "none"},
      {{ESC, false, false, false}, true, "close"},
      {{ESC, false, false, false}, false, "none"},
      {{ESC, false, true, false}, true, "none"},
      {{FindKey::Other, true, false, false}, false, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.press.key) << " ctrl " << c.press.has_ctrl
                                    << " shift " << c.press.has_shift << " other "
                                    << c.press.has_other_modifier << " entry " << c.is_in_entry);
    EXPECT_STREQ(c.command, name(find_command(c.press, c.is_in_entry)));
  }
}

TEST(FindBar, CountFollowsTheStepsAndWrapsAtTheEnds) {
  // A new position has not been counted yet and shows an empty text, which differs from a count of
  // zero.
  FindPosition position;
  EXPECT_EQ("", find_count_text(position));
  // The first count selects match 1 without a step.
  position.counted(3);
  EXPECT_EQ("1 von 3", find_count_text(position));
  struct Step {
    FindCommand command;
    const char* text;
  };
  // The steps build on each other, starting from match 1 of 3. Next on 3 wraps to 1 and Previous
  // on 1 wraps to 3; Open leaves the position where it is.
  const Step steps[] = {
      {FindCommand::Next, "2 von 3"},     {FindCommand::Next, "3 von 3"},
      {FindCommand::Next, "1 von 3"},     {FindCommand::Previous, "3 von 3"},
      {FindCommand::Previous, "2 von 3"}, {FindCommand::Open, "2 von 3"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(name(step.command));
    position.stepped(step.command);
    EXPECT_EQ(step.text, find_count_text(position));
  }
  // Fewer matches than the one shown (the page changed): the last one.
  position.stepped(FindCommand::Next);
  // The step before moved from 2 to 3, so a new count of 2 pulls the position back to 2 instead of
  // showing "3 von 2" or starting over at 1.
  position.counted(2);
  EXPECT_EQ("2 von 2", find_count_text(position));
  // A new text: nothing shown until it is counted.
  position.restart();
  EXPECT_EQ("", find_count_text(position));
  // A step may arrive before the new count does; it must not bring back a number from the previous
  // text.
  position.stepped(FindCommand::Next);
  EXPECT_EQ("", find_count_text(position));
  position.counted(0);
  EXPECT_EQ("Keine Treffer", find_count_text(position));
  // With no matches there is nothing to wrap around to, so a step leaves the message as it is.
  position.stepped(FindCommand::Previous);
  EXPECT_EQ("Keine Treffer", find_count_text(position));
}

}  // namespace
}  // namespace tolvi
