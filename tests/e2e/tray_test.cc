// The tray icon and its menu as a panel reads them over the bus, the
// launcher badge as a dock receives it, and what closing the window means
// with and without a tray to come back from.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <utility>

#include "desktop_services.h"

namespace e2e {
namespace {

using Tray = DesktopTest;

const std::vector<std::string> START_MENU = {"Kelbor öffnen", "---", "Kelbor beenden"};

json bot(const std::string& id, const std::string& name, const std::string& color, bool unread,
         bool running) {
  return {{"id", id}, {"name", name}, {"color", color}, {"unread", unread}, {"running", running}};
}

json state(json bots, std::uint64_t badge, bool notifications = true, bool tray = true,
           bool show_badge = true) {
  return {{"bots", std::move(bots)},
          {"badge", badge},
          {"notifications", notifications},
          {"tray", tray},
          {"show_badge", show_badge}};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "  " + line + "\n";
  return text;
}

/// Waits until the panel shows `expected` as the menu; the lines it last saw.
std::vector<std::string> wait_for_menu(const FakeTrayHost& host,
                                       const std::vector<std::string>& expected) {
  std::vector<std::string> seen;
  wait_until(
      [&] {
        const auto layout = host.menu();
        seen = layout ? menu_lines(*layout) : std::vector<std::string>{"(no menu)"};
        return seen == expected;
      },
      DEFAULT_TIMEOUT, 50ms);
  return seen;
}

/// Waits until the single item's label is `expected`; the label last seen.
std::string wait_for_label(const FakeTrayHost& host, const std::string& expected) {
  std::string seen = "(no item)";
  wait_until(
      [&] {
        const json items = host.items();
        if (items.size() != 1 || !items[0].contains("XAyatanaLabel")) return false;
        seen = items[0]["XAyatanaLabel"];
        return seen == expected;
      },
      DEFAULT_TIMEOUT, 50ms);
  return seen;
}

TEST_F(Tray, ItemRegistersAtEveryStartWithTheStartMenu) {
  // The item comes with the event loop; the test page never sends a State
  // message, so this is the tray made from the initial state. A start whose
  // item does not reach the panel leaves the user without a way back to a
  // window closed to the tray, so every one of several starts must make it.
  constexpr int STARTS = 10;
  FakeTrayHost& host = start_tray_host();
  int registered = 0;
  for (int run = 1; run <= STARTS; ++run) {
    SCOPED_TRACE("start " + std::to_string(run));
    start_tolvi();
    const auto item = host.wait_for_item(10s);
    EXPECT_TRUE(item) << "no tray item registered:\n" << host.describe();
    if (item) {
      ++registered;
      EXPECT_EQ("de.tolvi.Tolvi", (*item)["Id"]);
      EXPECT_EQ("Kelbor", (*item)["Title"]);
      EXPECT_EQ("Active", (*item)["Status"]);
      EXPECT_EQ("", (*item)["XAyatanaLabel"]);
      // The picture as a panel finds it: the 64x64 logo on a transparent
      // margin.
      const json icon = (*item)["IconFile"];
      ASSERT_TRUE(icon.is_object()) << item->dump(1);
      EXPECT_EQ(64, icon.value("width", 0)) << icon.dump();
      EXPECT_EQ(64, icon.value("height", 0)) << icon.dump();
      EXPECT_EQ(0, icon["corner"].back())
          << "the logo's margin is not transparent: " << icon.dump();
      EXPECT_EQ(255, icon["center"].back()) << "the logo's middle is not opaque: " << icon.dump();
      const auto layout = host.menu();
      ASSERT_TRUE(layout);
      EXPECT_EQ(START_MENU, menu_lines(*layout)) << layout->dump(1);
    }
    tolvi().kill();
    // The item leaves the panel with the process.
    ASSERT_TRUE(wait_until([&] { return host.items().empty(); })) << host.describe();
  }
  EXPECT_EQ(STARTS, registered) << "the tray item reached the panel in " << registered << " of "
                                << STARTS << " starts";
}

TEST_F(Tray, ItemReachesThePanelWhenTheIndicatorFindsThePanelBeforeItsBus) {
  // The indicator library asks for the bus and looks for the panel's watcher
  // at the same time; when the watcher is found first, that indicator never
  // registers its item. The preload makes that order certain for the first
  // indicator made.
  FakeTrayHost& host = start_tray_host();
  start_tolvi({.env = {{"LD_PRELOAD", TOLVI_E2E_LATE_INDICATOR_BUS}}});
  const PageDocument page = wait_for_document();
  const auto item = host.wait_for_item();
  ASSERT_TRUE(item) << "no tray item registered:\n" << host.describe();
  EXPECT_EQ("de.tolvi.Tolvi", (*item)["Id"]);
  EXPECT_EQ("Active", (*item)["Status"]);
  EXPECT_EQ(START_MENU, wait_for_menu(host, START_MENU));

  // The item on the panel is the live one: it follows the page and its
  // menu works.
  send_state(page, state(json::array({bot("a", "Ada", "#ff0000", false, false)}), 4));
  EXPECT_EQ("4", wait_for_label(host, "4"));
  const std::vector<std::string> menu = {
      "Kelbor öffnen",   "---", "Ada {32x32 ff0000ff}", "---", "[x] Mitteilungen",
      "Einstellungen …", "---", "Kelbor beenden"};
  ASSERT_EQ(menu, wait_for_menu(host, menu));
  quit_from_tray_and_expect_clean_exit(host);
}

TEST_F(Tray, ThePagesFirstCallsAreAnsweredBeforeTheTrayWhichShowsWhatThePageSentFirst) {
  // The page asks and reports as its very first script runs: the answers
  // come at once, before the program's own start (the tray item) has come,
  // and the tray made at the start shows the assistants sent before it.
  FakeTrayHost& host = start_tray_host();
  server_.add_route("/app/first", [](const auto&) {
    return HttpResponse(200, "text/html; charset=utf-8", {},
                        R"(<!doctype html><meta charset="utf-8"><script>
      const desktop = window.tolviDesktop;
      desktop.state({bots: [{id: "a", name: "Ada", color: "#ff0000", unread: true,
                             running: false}],
                     badge: 2, notifications: true, tray: true, show_badge: true});
      window.firstAnswers = Promise.all([desktop.updateState(), desktop.permission()])
          .then(([offer, permission]) => ({offer, permission, at: Date.now() / 1000}));
      </script><script src="driver.js"></script>)");
  });
  start_tolvi({.server_url = server_.origin() + "/app/first"});
  const PageDocument page = wait_for_document();
  const json answers = eval(page, "return await window.firstAnswers;");
  EXPECT_EQ(json(nullptr), answers["offer"]);
  EXPECT_TRUE(answers["permission"] == "granted" || answers["permission"] == "unsupported")
      << answers.dump();

  const std::vector<std::string> menu = {"Kelbor öffnen",
                                         "---",
                                         "Ada · neu {32x32 ff0000ff}",
                                         "---",
                                         "[x] Mitteilungen",
                                         "Einstellungen …",
                                         "---",
                                         "Kelbor beenden"};
  EXPECT_EQ(menu, wait_for_menu(host, menu));
  EXPECT_EQ("2", wait_for_label(host, "2"));
  double registered_at = 0;
  for (const json& signal : host.signals()) {
    if (signal.value("member", "") == "StatusNotifierItemRegistered") {
      registered_at = signal.value("time", 0.0);
    }
  }
  ASSERT_GT(registered_at, 0) << host.describe();
  EXPECT_LT(answers["at"].get<double>(), registered_at)
      << "the page's first calls waited for the tray: " << host.describe();
  quit_from_tray_and_expect_clean_exit(host);
}

TEST_F(Tray, PictureLiesOnAnAbsolutePathWhateverTheRuntimeDirectory) {
  // A panel runs in a working directory of its own: a relative theme path
  // would name another directory there, or none.
  FakeTrayHost& host = start_tray_host();
  const std::string relative = "tolvi-e2e-tray-runtime-" + std::to_string(getpid());
  // The desktop settings backend makes a relative runtime directory in the
  // working directory.
  const RemovedAtEnd cleanup{std::filesystem::absolute(relative)};
  struct Case {
    const char* what;
    std::optional<std::string> runtime_dir;
  };
  const Case cases[] = {{"unset", std::nullopt}, {"relative", relative}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_tolvi({.env = {{"XDG_RUNTIME_DIR", c.runtime_dir}}});
    const PageDocument page = wait_for_document();
    const auto item = host.wait_for_item();
    ASSERT_TRUE(item) << host.describe();
    const std::string theme_path = (*item)["IconThemePath"];
    EXPECT_TRUE(std::filesystem::path(theme_path).is_absolute()) << theme_path;
    EXPECT_EQ(64, (*item)["IconFile"].value("width", 0)) << item->dump(1);
    quit_and_expect_clean_exit(page);
    // The item leaves with the process.
    EXPECT_TRUE(wait_until([&] { return host.items().empty(); })) << host.describe();
  }
}

TEST_F(Tray, MenuAndLabelFollowEachStateMessage) {
  FakeTrayHost& host = start_tray_host();
  start_tolvi();
  const PageDocument page = wait_for_document();
  const auto item = host.wait_for_item();
  ASSERT_TRUE(item) << host.describe();

  struct Case {
    const char* what;
    json state;
    std::vector<std::string> menu;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"each suffix, colours, underscores",
       state(json::array(
                 {bot("a", "Ada", "#ff0000", true, false), bot("b", "Bo_b", "#00FF7f", true, true),
                  bot("c", "Cy", "#3366cc", false, true), bot("d", "Di__", "red", false, false),
                  bot("e", "", "#f00", false, false)}),
             3),
       {"Kelbor öffnen", "---", "Ada · neu {32x32 ff0000ff}", "Bo_b · schreibt … {32x32 00ff7fff}",
        "Cy · schreibt … {32x32 3366ccff}", "Di__ {32x32 969696ff}", " {32x32 969696ff}", "---",
        "[x] Mitteilungen", "Einstellungen …", "---", "Kelbor beenden"},
       "3"},
      {"swapped order, notifications off",
       state(json::array({bot("c", "Cy", "#3366cc", false, false),
                          bot("a", "Ada", "#ff0000", false, false)}),
             42, false),
       {"Kelbor öffnen", "---", "Cy {32x32 3366ccff}", "Ada {32x32 ff0000ff}", "---",
        "[ ] Mitteilungen", "Einstellungen …", "---", "Kelbor beenden"},
       "42"},
      {"only running changes",
       state(json::array({bot("c", "Cy", "#3366cc", false, false),
                          bot("a", "Ada", "#ff0000", false, true)}),
             42, false),
       {"Kelbor öffnen", "---", "Cy {32x32 3366ccff}", "Ada · schreibt … {32x32 ff0000ff}", "---",
        "[ ] Mitteilungen", "Einstellungen …", "---", "Kelbor beenden"},
       "42"},
      {"largest badge",
       state(json::array({bot("z", "Zoë", "#000000", false, false)}), 4294967295u),
       {"Kelbor öffnen", "---", "Zoë {32x32 000000ff}", "---", "[x] Mitteilungen",
        "Einstellungen …", "---", "Kelbor beenden"},
       "4294967295"},
      {"badge 0 clears the label",
       state(json::array({bot("z", "Zoë", "#000000", false, false)}), 0),
       {"Kelbor öffnen", "---", "Zoë {32x32 000000ff}", "---", "[x] Mitteilungen",
        "Einstellungen …", "---", "Kelbor beenden"},
       ""},
      {"no bots again", state(json::array(), 5), START_MENU, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    send_state(page, c.state);
    const auto menu = wait_for_menu(host, c.menu);
    EXPECT_EQ(c.menu, menu) << "expected:\n" << joined(c.menu) << "shown:\n" << joined(menu);
    EXPECT_EQ(c.label, wait_for_label(host, c.label));
  }

  // The label reached the panel as a change signal each time it changed.
  std::vector<std::string> announced;
  for (const json& signal : host.signals()) {
    if (signal["member"] == "XAyatanaNewLabel" && signal["service"] == (*item)["service"]) {
      announced.push_back(signal["args"][0]);
    }
  }
  EXPECT_EQ((std::vector<std::string>{"3", "42", "4294967295", "", "5"}), announced);
  quit_and_expect_clean_exit(page);
}

TEST_F(Tray, TrayFalseRemovesTheItemAndTrueBringsItBack) {
  FakeTrayHost& host = start_tray_host();
  start_tolvi();
  const PageDocument page = wait_for_document();
  const auto first = host.wait_for_item();
  ASSERT_TRUE(first) << host.describe();
  const std::string first_service = (*first)["service"];

  send_state(page, state(json::array({bot("a", "Ada", "#ff0000", false, false)}), 2, true, false));
  // The item leaves the bus with its connection, and the host drops it.
  EXPECT_TRUE(wait_until([&] { return host.items().empty(); })) << host.items().dump(1);
  EXPECT_FALSE(bus_caller().name_has_owner(first_service));
  EXPECT_TRUE(wait_until([&] {
    for (const json& signal : host.signals()) {
      if (signal["member"] == "StatusNotifierItemUnregistered" &&
          signal["service"] == first_service) {
        return true;
      }
    }
    return false;
  })) << host.signals().dump(1);

  // A message that changes nothing but tray false keeps it away; the same
  // message with tray true brings a new item with that message's menu.
  send_state(page, state(json::array({bot("a", "Ada", "#ff0000", false, false)}), 2, true, false));
  send_state(page, state(json::array({bot("b", "Bo", "#00ff00", true, false)}), 9, false, true));
  const auto second = host.wait_for_item();
  ASSERT_TRUE(second) << "no item came back; the host saw:\n"
                      << host.describe() << "\ntolvi's standard error:\n"
                      << tolvi().standard_error();
  EXPECT_NE(first_service, (*second)["service"]);
  EXPECT_EQ("9", (*second)["XAyatanaLabel"]);
  const std::vector<std::string> expected = {"Kelbor öffnen",
                                             "---",
                                             "Bo · neu {32x32 00ff00ff}",
                                             "---",
                                             "[ ] Mitteilungen",
                                             "Einstellungen …",
                                             "---",
                                             "Kelbor beenden"};
  EXPECT_EQ(expected, wait_for_menu(host, expected));
  quit_and_expect_clean_exit(page);
}

TEST_F(Tray, MenuClicksReachTheShellAndThePage) {
  FakeTrayHost& host = start_tray_host();
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  const std::string tricky_id = "q\"b\\s\nl";
  send_state(page, state(json::array({bot(tricky_id, "Tricky", "#123456", false, false)}), 1));
  ASSERT_TRUE(host.wait_for_item()) << host.describe();
  const std::vector<std::string> menu = {
      "Kelbor öffnen",   "---", "Tricky {32x32 123456ff}", "---", "[x] Mitteilungen",
      "Einstellungen …", "---", "Kelbor beenden"};
  ASSERT_EQ(menu, wait_for_menu(host, menu));
  EXPECT_EQ(json("remembered"), eval(page, "window.kept = 'remembered'; return window.kept;"));

  const auto click = [&](const std::string& label) {
    const auto layout = host.menu();
    ASSERT_TRUE(layout);
    const auto id = menu_item_id(*layout, label);
    ASSERT_TRUE(id) << label << " is not in the menu:\n" << joined(menu_lines(*layout));
    ASSERT_EQ("", host.click(*id)) << "clicking " << label;
  };

  // Items that bring the window forward, each clicked while it is hidden.
  struct Case {
    std::string label;
    std::string event;  // "" for none
    json detail;
  };
  const std::vector<Case> cases = {
      {"Kelbor öffnen", "", nullptr},
      {"Tricky", "tolvi:open-bot", tricky_id},
      {"Einstellungen …", "tolvi:open-settings", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    close_to_tray(window);
    const std::size_t before = c.event.empty() ? 0 : page_events(c.event).size();
    click(c.label);
    EXPECT_TRUE(wait_shown(window)) << "the window did not come back";
    if (!c.event.empty()) {
      const auto events = wait_for_page_events(c.event, before + 1);
      ASSERT_EQ(before + 1, events.size());
      EXPECT_EQ(c.detail, events.back()["detail"]);
    }
  }

  // The notifications item flips the flag and tells the page, without
  // bringing the window forward.
  close_to_tray(window);
  click("Mitteilungen");
  auto toggles = wait_for_page_events("tolvi:notifications", 1);
  click("Mitteilungen");
  toggles = wait_for_page_events("tolvi:notifications", 2);
  ASSERT_EQ(2u, toggles.size());
  EXPECT_EQ(json(false), toggles[0]["detail"]);
  EXPECT_EQ(json(true), toggles[1]["detail"]);
  EXPECT_FALSE(x11().is_viewable(window)) << "the notifications item showed the window";

  // The page's state survived hiding and showing: the same document.
  EXPECT_EQ(json("remembered"), eval(page, "return window.kept;"));
  EXPECT_EQ(1u, reports_where([](const json& r) { return r.value("kind", "") == "hello"; }).size());
  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_EQ(1u, page_events("tolvi:open-bot").size());
  EXPECT_EQ(1u, page_events("tolvi:open-settings").size());
  EXPECT_EQ(2u, page_events("tolvi:notifications").size());

  click("Kelbor beenden");
  expect_clean_exit();
}

TEST_F(Tray, TheCheckMarkShowsThePagesValueAfterTheUsersClick) {
  FakeTrayHost& host = start_tray_host();
  start_tolvi();
  const PageDocument page = wait_for_document();
  ASSERT_TRUE(host.wait_for_item()) << host.describe();
  const json bots = json::array({bot("a", "Ada", "#ff0000", false, false)});
  const auto menu_with = [](const std::string& mark) {
    return std::vector<std::string>{"Kelbor öffnen",   "---", "Ada {32x32 ff0000ff}", "---", mark,
                                    "Einstellungen …", "---", "Kelbor beenden"};
  };
  const auto mark_of = [](bool is_on) {
    return std::string(is_on ? "[x]" : "[ ]") + " Mitteilungen";
  };

  // The page ignores the user's click and reports its old value again: the
  // menu shows that value, not the click.
  for (const bool page_value : {true, false}) {
    SCOPED_TRACE(page_value ? "the page keeps notifications on" : "the page keeps them off");
    send_state(page, state(bots, 1, page_value));
    ASSERT_EQ(menu_with(mark_of(page_value)), wait_for_menu(host, menu_with(mark_of(page_value))));
    const std::size_t before = page_events("tolvi:notifications").size();
    const auto layout = host.menu();
    ASSERT_TRUE(layout);
    const auto id = menu_item_id(*layout, "Mitteilungen");
    ASSERT_TRUE(id) << joined(menu_lines(*layout));
    ASSERT_EQ("", host.click(*id));
    const auto toggles = wait_for_page_events("tolvi:notifications", before + 1);
    ASSERT_EQ(before + 1, toggles.size());
    EXPECT_EQ(json(!page_value), toggles.back()["detail"]);
    // Until the page reports again the mark shows the click.
    EXPECT_EQ(menu_with(mark_of(!page_value)),
              wait_for_menu(host, menu_with(mark_of(!page_value))));

    send_state(page, state(bots, 1, page_value));
    EXPECT_EQ(menu_with(mark_of(page_value)), wait_for_menu(host, menu_with(mark_of(page_value))));
  }
  quit_and_expect_clean_exit(page);
}

TEST_F(Tray, LauncherBadgeOnEveryStateMessage) {
  LauncherMonitor dock(bus_.address());
  start_tolvi();
  const PageDocument page = wait_for_document();

  struct Case {
    std::uint64_t badge;
    bool show_badge;
    std::string count;
    std::string visible;
  };
  const std::vector<Case> cases = {
      {5, true, "5", "true"},
      {5, false, "0", "false"},
      {0, true, "0", "false"},
      {0, false, "0", "false"},
      {4294967295u, true, "4294967295", "true"},
      {4294967295u, false, "0", "false"},
      {1, true, "1", "true"},
      // The same message again is published again.
      {1, true, "1", "true"},
      {1, true, "1", "true"},
  };
  // Nothing is published before the first State message.
  EXPECT_EQ(json(nullptr), eval(page, "return null;"));
  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_TRUE(dock.signals().empty()) << dock.signals().front().text;

  // Reports before the program's own start are kept, and the count of the
  // last one is published with the start: the reports below come after it.
  send_state(page, state(json::array({bot("a", "Ada", "#ff0000", true, false)}), 7));
  send_state(page, state(json::array({bot("a", "Ada", "#ff0000", true, false)}), 8));
  ASSERT_FALSE(dock.wait_for(1).empty());
  std::this_thread::sleep_for(SETTLE_TIME);
  const std::size_t before = dock.signals().size();
  EXPECT_EQ("8", dock.signals().back().properties.at("count").second);

  for (const Case& c : cases) {
    send_state(page, state(json::array({bot("a", "Ada", "#ff0000", true, false)}), c.badge, true,
                           true, c.show_badge));
  }
  auto signals = dock.wait_for(before + cases.size());
  std::this_thread::sleep_for(SETTLE_TIME);
  signals = dock.signals();
  ASSERT_EQ(before + cases.size(), signals.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const LauncherSignal& s = signals[before + i];
    SCOPED_TRACE("badge " + std::to_string(c.badge) + (c.show_badge ? " shown" : " hidden"));
    SCOPED_TRACE(s.text);
    EXPECT_EQ("(null destination)", s.destination);
    EXPECT_EQ("/de/tolvi/Tolvi", s.path);
    EXPECT_EQ("Update", s.member);
    EXPECT_EQ((std::vector<std::string>{"string", "array"}), s.argument_types);
    EXPECT_EQ("application://de.tolvi.Tolvi.desktop", s.uri);
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"count", {"int64", c.count}}, {"count-visible", {"boolean", c.visible}}};
    EXPECT_EQ(expected, s.properties);
    // One connection for the whole process.
    EXPECT_EQ(signals[0].sender, s.sender);
  }
  quit_and_expect_clean_exit(page);
}

TEST_F(Tray, CloseHidesToTheTrayWhereTicksGoOnAndOpenShowsTheSamePage) {
  FakeTrayHost& host = start_tray_host();
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  ASSERT_TRUE(host.wait_for_item()) << host.describe();
  EXPECT_EQ(json(7), eval(page, "window.kept = 7; return window.kept;"));

  close_to_tray(window);
  // Ticks come every 15 seconds from the start, and reach a hidden page.
  const auto ticks = wait_for_page_events("tolvi:tick", 1, 20s);
  ASSERT_FALSE(ticks.empty()) << "no tolvi:tick while hidden";
  EXPECT_EQ(json(nullptr), ticks[0]["detail"]);
  EXPECT_TRUE(tolvi().is_running());
  EXPECT_FALSE(x11().is_viewable(window));

  const auto layout = host.menu();
  ASSERT_TRUE(layout);
  const auto open = menu_item_id(*layout, "Kelbor öffnen");
  ASSERT_TRUE(open);
  ASSERT_EQ("", host.click(*open));
  EXPECT_TRUE(wait_shown(window));
  EXPECT_EQ(json(7), eval(page, "return window.kept;"));
  EXPECT_EQ(1u, reports_where([](const json& r) { return r.value("kind", "") == "hello"; }).size());
  quit_and_expect_clean_exit(page);
}

TEST_F(Tray, CloseBeforeThePageHasLoadedHidesToTheTrayMadeFirst) {
  // The tray icon is made once the page has loaded; a close request that
  // comes while the page is still held back must find it made all the same,
  // and only once.
  FakeTrayHost& host = start_tray_host();
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  // Lets the page through whichever way the test ends.
  struct Release {
    std::promise<void>& promise;
    bool done = false;
    void now() {
      if (!std::exchange(done, true)) promise.set_value();
    }
    ~Release() { now(); }
  } page_gate{release};
  const std::string held = server_.origin() + "/held";
  server_.add_route("/held/", [released, held](const HttpRequest&) {
    released.wait();
    return HttpResponse{302, "text/plain", {{"Location", held + "/page/"}}, ""};
  });
  start_tolvi({.server_url = held + "/"});
  const XWindow window = wait_for_main_window();
  close_to_tray(window);
  ASSERT_TRUE(host.wait_for_item()) << host.describe();
  EXPECT_EQ(1u, host.items().size()) << host.describe();

  page_gate.now();
  const PageDocument page = wait_for_document();
  EXPECT_FALSE(x11().is_viewable(window));
  EXPECT_EQ(1u, host.items().size()) << host.describe();
  quit_and_expect_clean_exit(page);
}

TEST_F(Tray, AHiddenStartWhereNoTrayIconCanBeMadeShowsTheWindow) {
  // The panel is there, so the start goes out of sight; the tray icon it
  // counted on cannot be made, and the window is then the way back.
  FakeTrayHost& host = start_tray_host();
  start_tolvi({.env = {{"LD_PRELOAD", TOLVI_E2E_NO_INDICATOR}}, .args = {"--hidden"}});
  const PageDocument page = wait_for_document();
  wait_for_main_window();
  EXPECT_TRUE(host.items().empty()) << host.describe();
  quit_and_expect_clean_exit(page);
}

TEST_F(Tray, CloseQuitsWhenNothingCouldBringTheWindowBack) {
  struct Case {
    const char* what;
    bool has_host;
    bool is_tray_off;
    bool has_bus;
    bool host_leaves;
  };
  const Case cases[] = {
      {"no tray host", false, false, true, false},
      {"tray false in the last State message", true, true, true, false},
      {"no session bus", false, false, false, false},
      {"the tray host left", true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<FakeTrayHost> host;
    if (c.has_host) host = std::make_unique<FakeTrayHost>(bus_.address());
    TolviOptions options;
    if (!c.has_bus) options.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
    start_tolvi(options);
    const PageDocument page = wait_for_document();
    const XWindow window = wait_for_main_window();
    if (c.is_tray_off) {
      // The item is there first, so that its going shows the message was
      // taken (the shell's start, which makes it, waits for the page).
      ASSERT_TRUE(host->wait_for_item()) << host->describe();
      send_state(page, state(json::array(), 0, true, false));
      ASSERT_TRUE(wait_until([&] { return host->items().empty(); }));
      ASSERT_TRUE(bus_caller().name_has_owner("org.kde.StatusNotifierWatcher"));
    }
    if (c.host_leaves) {
      host->stop();
      ASSERT_FALSE(bus_caller().name_has_owner("org.kde.StatusNotifierWatcher"));
    }
    x11().request_close(window);
    expect_clean_exit();
  }
}

}  // namespace
}  // namespace e2e
