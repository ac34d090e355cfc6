/*
 * Compares whole menus as lists of short strings. bot() builds the input, build_tray_menu turns it
 * into items, and describe() flattens these so that order, ids, labels and kinds are checked at
 * once. What the strings leave out, such as the icon's pixels, is checked on single items by
 * index.
 */
#include "tray/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvi {
namespace {

TrayBot bot(std::string id, std::string name, bool unread = false, bool running = false,
            std::string color = "#ff0000") {
  return {std::move(id), std::move(name), std::move(color), unread, running};
}

// The suffix tells the kinds apart: "|icon" for an icon item, "|[x]" or "|[ ]" for a switch,
// nothing for a plain one.
std::vector<std::string> describe(const std::vector<MenuItem>& menu) {
  std::vector<std::string> out;
  for (const MenuItem& item : menu) {
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        out.push_back("---");
        break;
      case MenuItem::Kind::Plain:
        out.push_back(item.id + "|" + item.label);
        break;
      case MenuItem::Kind::Icon:
        out.push_back(item.id + "|" + item.label + "|icon");
        break;
      case MenuItem::Kind::Check:
        out.push_back(item.id + "|" + item.label + (item.is_checked ? "|[x]" : "|[ ]"));
        break;
    }
  }
  return out;
}

TEST(TrayMenu, WithoutAssistantsOnlyOpenAndQuit) {
  EXPECT_EQ((std::vector<std::string>{"open|Kelbor öffnen", "---", "quit|Kelbor beenden"}),
            describe(build_tray_menu({}, true)));
}

TEST(TrayMenu, AssistantsWithSuffixesMarksAndSwitches) {
  // Ada is both unread and running, and only the running suffix appears. Quotes, a backslash and a
  // line feed in an id, and the underscore in a name, come through unchanged.
  const std::vector<TrayBot> bots = {bot("a", "Ada", true, true), bot("b", "Bo", true, false),
                                     bot("c", "", false, false), bot("q\"\\\n", "under_score")};
  const std::vector<MenuItem> menu = build_tray_menu(bots, false);
  EXPECT_EQ((std::vector<std::string>{
                "open|Kelbor öffnen",
                "---",
                "bot:a|Ada · schreibt …|icon",
                "bot:b|Bo · neu|icon",
                "bot:c||icon",
                "bot:q\"\\\n|under_score|icon",
                "---",
                "notifications|Mitteilungen|[ ]",
                "settings|Einstellungen …",
                "---",
                "quit|Kelbor beenden",
            }),
            describe(menu));
  EXPECT_EQ(bot_icon("#ff0000"), menu[2].icon);
  // Open, a separator, four bots and another separator take indexes 0 to 6, so the switch is at 7.
  EXPECT_TRUE(build_tray_menu(bots, true)[7].is_checked);
}

}  // namespace
}  // namespace tolvi
