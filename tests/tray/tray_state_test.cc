/*
 * Follows an incoming report through the decisions taken on it. stored_state turns a report into
 * the state that is kept, is_changed compares that state with the next report, and plan_tray_step
 * combines the answer with whether a tray exists and is wanted. launcher_count reads the kept
 * state alone.
 */
#include "tray/tray_state.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

TrayBot bot(std::string id, std::string name, bool unread = false, bool running = false,
            std::string color = "#ff0000") {
  return {std::move(id), std::move(name), std::move(color), unread, running};
}

// The defaults are a report with the tray, notifications and the badge switched on, so a test
// names only the values it varies.
AssistantReport message(std::vector<TrayBot> bots, std::uint32_t badge = 0,
                        bool notifications = true, bool tray = true, bool show_badge = true) {
  return {std::move(bots), badge, notifications, tray, show_badge};
}

TEST(TrayChange, EachFieldOrderAndFlags) {
  const TrayState stored = stored_state(message({bot("a", "Ada"), bot("b", "Bo")}, 3));
  struct Case {
    const char* name;
    AssistantReport message;
    bool changed;
  };
  // Each row differs from the stored report in one respect. The tray and show_badge flags do not
  // count as a change, while the order of the bots does. The colour row differs only in letter
  // case and still counts, so colours are compared as text and not as parsed values.
  const Case cases[] = {
      {"same", message({bot("a", "Ada"), bot("b", "Bo")}, 3), false},
      {"tray alone", message({bot("a", "Ada"), bot("b", "Bo")}, 3, true, false, true), false},
      {"show_badge alone", message({bot("a", "Ada"), bot("b", "Bo")}, 3, true, true, false), false},
      {"badge", message({bot("a", "Ada"), bot("b", "Bo")}, 4), true},
      {"notifications", message({bot("a", "Ada"), bot("b", "Bo")}, 3, false), true},
      {"one fewer", message({bot("a", "Ada")}, 3), true},
      {"swapped", message({bot("b", "Bo"), bot("a", "Ada")}, 3), true},
      {"id", message({bot("a2", "Ada"), bot("b", "Bo")}, 3), true},
      {"name", message({bot("a", "Adb"), bot("b", "Bo")}, 3), true},
      {"color", message({bot("a", "Ada", false, false, "#FF0000"), bot("b", "Bo")}, 3), true},
      {"unread", message({bot("a", "Ada", true), bot("b", "Bo")}, 3), true},
      {"running", message({bot("a", "Ada", false, true), bot("b", "Bo")}, 3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.changed, is_changed(stored, c.message));
  }
}

TEST(TrayChange, FirstEmptyMessageChangesOnlyWithNotificationsOff) {
  // A default state equals an empty report with notifications on, so the first such report changes
  // nothing.
  const TrayState initial;
  EXPECT_FALSE(is_changed(initial, message({}, 0, true)));
  EXPECT_TRUE(is_changed(initial, message({}, 0, false)));
}

TEST(TrayStepPlan, CreateRebuildNothingRemove) {
  struct Case {
    bool has_tray, changed, wants_tray;
    TrayStep step;
  };
  // Without a tray, only the wish for one matters: it is created whether or not anything changed.
  // With a tray, no longer wanting it wins over a change, so it is removed and not rebuilt first.
  const Case cases[] = {
      {false, false, true, TrayStep::Create},  {false, true, true, TrayStep::Create},
      {true, true, true, TrayStep::Rebuild},   {true, false, true, TrayStep::Nothing},
      {true, false, false, TrayStep::Remove},  {true, true, false, TrayStep::Remove},
      {false, true, false, TrayStep::Nothing},
  };
  for (const Case& c : cases) {
    // The flags stream as digits, so a failure in the first row is traced as "001".
    SCOPED_TRACE(testing::Message() << c.has_tray << c.changed << c.wants_tray);
    EXPECT_EQ(c.step, plan_tray_step(c.has_tray, c.changed, c.wants_tray));
  }
}

TEST(LauncherCount, FollowsShowBadge) {
  // The count stays 5 while the badge is shown and becomes 0 when it is hidden, even though the
  // report still carries 5.
  EXPECT_EQ(5u, launcher_count(stored_state(message({}, 5, true, true, true))));
  EXPECT_EQ(0u, launcher_count(stored_state(message({}, 5, true, true, false))));
  EXPECT_EQ(4294967295u, launcher_count(stored_state(message({}, 4294967295u))));
}

}  // namespace
}  // namespace tolvi
