/*
 * Runs parse_command_line on short argument lists and compares either the CommandLine it gives or
 * its complete error text. One test holds lists that are accepted, the other lists that are
 * refused, and both loop over a table through the shared parse helper. The arguments come without
 * a program name, so the places named in the errors start at 1 with the first one.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/app_link.h"

namespace tolvi {
namespace {

// The views borrow the strings in `arguments`, which must stay alive through the call; a table row
// outlives its own call.
Expected<CommandLine> parse(const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  return parse_command_line(views);
}

TEST(CommandLine, TakesHiddenAndOneLinkInEitherOrder) {
  // The scheme takes 8 bytes, so MAX_LINK_BYTES - 8 letters more give a link of exactly
  // MAX_LINK_BYTES, which is still accepted.
  const std::string longest = "tolvi://" + std::string(MAX_LINK_BYTES - 8, 'a');
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    CommandLine expected;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"hidden", {"--hidden"}, {true, ""}},
      {"a link", {"tolvi://bot/b2?x=%C3%A4"}, {false, "tolvi://bot/b2?x=%C3%A4"}},
      {"hidden, then a link", {"--hidden", "tolvi://x"}, {true, "tolvi://x"}},
      {"a link, then hidden", {"tolvi://x", "--hidden"}, {true, "tolvi://x"}},
      {"the scheme in capitals, kept as given", {"TOLVI://Bot"}, {false, "TOLVI://Bot"}},
      {"nothing after the scheme", {"tolvi://"}, {false, "tolvi://"}},
      {"text that is not ASCII", {"tolvi://bot/ä \"x\""}, {false, "tolvi://bot/ä \"x\""}},
      {"the longest link", {longest}, {false, longest}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected<CommandLine> parsed = parse(c.arguments);
    // A failed ASSERT leaves the test here, so *parsed is read only when there is a value.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(c.expected, *parsed);
  }
}

TEST(CommandLine, RefusesAnythingElseNamingTheArgumentByItsPlace) {
  const std::string usage = " (usage: tolvi [--hidden] [tolvi://...])";
  // One letter more than the longest accepted link: 8 + MAX_LINK_BYTES - 7 is MAX_LINK_BYTES + 1.
  const std::string too_long = "tolvi://" + std::string(MAX_LINK_BYTES - 7, 'a');
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {"another scheme", {"https://example.test/"}, "argument 1 is not a tolvi:// link"},
      {"a file address", {"file:///etc/passwd"}, "argument 1 is not a tolvi:// link"},
      {"a file", {"notes.txt"}, "argument 1 is not a tolvi:// link"},
      {"empty", {""}, "argument 1 is not a tolvi:// link"},
      {"no slashes", {"tolvi:bot"}, "argument 1 is not a tolvi:// link"},
      {"a longer scheme", {"tolvix://bot"}, "argument 1 is not a tolvi:// link"},
      {"blank before", {" tolvi://bot"}, "argument 1 is not a tolvi:// link"},
      {"one byte too long", {too_long}, "argument 1 is longer than 8192 bytes"},
      {"not UTF-8", {"tolvi://\xff"}, "argument 1 is not UTF-8 text"},
      {"a cut sequence", {"tolvi://\xc3"}, "argument 1 is not UTF-8 text"},
      {"two links", {"tolvi://a", "tolvi://b"}, "argument 2 is a second link"},
      {"the same link twice",
       {"tolvi://a", "--hidden", "tolvi://a"},
       "argument 3 is a second link"},
      {"hidden twice", {"--hidden", "--hidden"}, "argument 2 repeats --hidden"},
      {"an unknown option", {"--help"}, "argument 1 is an unknown option"},
      {"a short option", {"-h"}, "argument 1 is an unknown option"},
      {"the end of options", {"--", "tolvi://a"}, "argument 1 is an unknown option"},
      {"an option with a value", {"--hidden=yes"}, "argument 1 is an unknown option"},
      {"a link and a file", {"tolvi://a", "x"}, "argument 2 is not a tolvi:// link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected<CommandLine> parsed = parse(c.arguments);
    ASSERT_FALSE(parsed.has_value());
    // The text must match in full, so an error that quoted the argument itself would fail here.
    EXPECT_EQ(c.error + usage, parsed.error());
  }
}

}  // namespace
}  // namespace tolvi
