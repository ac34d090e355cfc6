// The shell on a Wayland desktop: mutter as the compositor, the keyboard of
// a remote-desktop session as the user's, the fake tray host, notification
// server and dock on the test's own bus as on X11. The window is watched
// from inside the page (visibility and focus), which means the same on
// either window system.

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "desktop_services.h"
#include "mutter.h"

namespace e2e {
namespace {

class Wayland : public DesktopTest {
 protected:
  Wayland() { start_desktop(false); }
  ~Wayland() override {
    // tolvi goes before its display does, so that its end is its own.
    end_tolvi();
    keyboard_.reset();
    mutter_.reset();
  }

  /// A fresh mutter (and keyboard) that logs the Wayland protocol.
  void log_protocol() { start_desktop(true); }

  /// tolvi on mutter, with no X display.
  TolviProcess& start_on_wayland(TolviOptions options = {}) {
    for (auto& [name, value] : mutter_->client_environment()) options.env[name] = value;
    return start_tolvi(options);
  }
  std::unique_ptr<TolviProcess> start_second_on_wayland(TolviOptions options = {}) {
    for (auto& [name, value] : mutter_->client_environment()) options.env[name] = value;
    return start_second(options);
  }

  /// The window as the page sees it: [document.visibilityState,
  /// document.hasFocus()].
  json window_state(const PageDocument& page) {
    return eval(page, "return [document.visibilityState, document.hasFocus()];");
  }
  /// Waits until the page sees the window as `expected`; the state last seen.
  json wait_for_window_state(const PageDocument& page, const json& expected) {
    json seen;
    wait_until([&] {
      seen = window_state(page);
      return seen == expected;
    });
    return seen;
  }

  /// Closes the focused window with mutter's close key binding and expects
  /// it hidden, without the focus, with tolvi still running.
  void close_to_tray(const PageDocument& page) {
    // The binding acts on the window that has the focus, which comes a
    // moment after the window is shown.
    ASSERT_EQ(SHOWN, wait_for_window_state(page, SHOWN));
    keyboard_->press_keys({"Alt_L", "F4"});
    EXPECT_EQ(HIDDEN, wait_for_window_state(page, HIDDEN)) << "Alt+F4 did not hide the window";
    EXPECT_TRUE(tolvi().is_running()) << "Alt+F4 ended tolvi";
  }

  /// Shown with the keyboard focus, and hidden without it.
  const json SHOWN = json::array({"visible", true});
  const json HIDDEN = json::array({"hidden", false});

  std::unique_ptr<Mutter> mutter_;
  std::unique_ptr<MutterKeyboard> keyboard_;

 private:
  void start_desktop(bool is_logged) {
    keyboard_.reset();
    mutter_.reset();
    mutter_ = std::make_unique<Mutter>(sandbox_.runtime_dir(), is_logged);
    keyboard_ = std::make_unique<MutterKeyboard>(*mutter_);
  }
};

const std::vector<std::string> START_MENU = {"Kelbor öffnen", "---", "Kelbor beenden"};

std::string notify_script(const std::string& title, const std::string& bot) {
  const json note = {{"title", title}, {"body", ""}, {"bot", bot}};
  return "window.tolviDesktop.notify(" + note.dump() + ");";
}

TEST_F(Wayland, StartsLoadsThePageAndAnswersOverTheBridgeSilently) {
  start_on_wayland();
  const PageDocument page = wait_for_document();
  EXPECT_EQ("tolvi end-to-end page", page.hello["title"]);
  EXPECT_EQ(app_url(), page.hello["href"]);
  EXPECT_EQ("object", page.hello["bridge"]);
  // On a seat with a keyboard the new window gets the focus.
  EXPECT_EQ(SHOWN, wait_for_window_state(page, SHOWN));
  EXPECT_EQ(json(nullptr), eval(page, "return await window.tolviDesktop.updateState();"));
  EXPECT_EQ("", tolvi().standard_error());
  quit_and_expect_clean_exit(page);
}

TEST_F(Wayland, ToplevelCarriesTheApplicationId) {
  log_protocol();
  start_on_wayland();
  const PageDocument page = wait_for_document();
  // Shown: its toplevel has been made.
  EXPECT_EQ(SHOWN, wait_for_window_state(page, SHOWN));
  const std::string log = mutter_->standard_error();
  const std::regex app_id(R"re(xdg_toplevel@\d+\.set_app_id\("([^"]*)"\))re");
  std::vector<std::string> ids;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), app_id); it != std::sregex_iterator();
       ++it) {
    ids.push_back((*it)[1]);
  }
  // One toplevel, named once.
  EXPECT_EQ(std::vector<std::string>{"de.tolvi.Tolvi"}, ids) << log.substr(0, 20000);
  quit_and_expect_clean_exit(page);
}

TEST_F(Wayland, TrayItemAndLauncherCountReachThePanelAndTheDock) {
  FakeTrayHost& host = start_tray_host();
  LauncherMonitor dock(bus_.address());
  start_on_wayland();
  const PageDocument page = wait_for_document();
  const auto item = host.wait_for_item();
  ASSERT_TRUE(item) << host.describe();
  EXPECT_EQ("de.tolvi.Tolvi", (*item)["Id"]);
  EXPECT_EQ("Kelbor", (*item)["Title"]);
  const auto layout = host.menu();
  ASSERT_TRUE(layout);
  EXPECT_EQ(START_MENU, menu_lines(*layout));

  send_state(page, {{"bots", json::array()},
                    {"badge", 3},
                    {"notifications", true},
                    {"tray", true},
                    {"show_badge", true}});
  const auto signals = dock.wait_for(1);
  ASSERT_EQ(1u, signals.size());
  EXPECT_EQ("application://de.tolvi.Tolvi.desktop", signals[0].uri);
  const std::map<std::string, std::pair<std::string, std::string>> count = {
      {"count", {"int64", "3"}}, {"count-visible", {"boolean", "true"}}};
  EXPECT_EQ(count, signals[0].properties) << signals[0].text;
  // The tray item shows the same count as its label.
  EXPECT_TRUE(wait_until([&] {
    const json items = host.items();
    return items.size() == 1 && items[0].value("XAyatanaLabel", "") == "3";
  })) << host.describe();
  quit_and_expect_clean_exit(page);
}

TEST_F(Wayland, CloseHidesToTheTrayAndEachWayBackShowsTheSamePage) {
  FakeTrayHost& host = start_tray_host();
  FakeNotificationServer& server = start_notification_server(true);
  start_on_wayland();
  const PageDocument page = wait_for_document();
  ASSERT_TRUE(host.wait_for_item()) << host.describe();
  EXPECT_EQ(json(7), eval(page, "window.kept = 7; return window.kept;"));

  struct Case {
    const char* way;
    std::function<void()> bring_back;
    std::string event;  // the page event that comes with it, "" for none
    json detail;
  };
  const std::vector<Case> cases = {
      {"the tray menu's open item",
       [&] {
         const auto layout = host.menu();
         ASSERT_TRUE(layout);
         const auto open = menu_item_id(*layout, "Kelbor öffnen");
         ASSERT_TRUE(open) << layout->dump(1);
         ASSERT_EQ("", host.click(*open));
       },
       "", nullptr},
      {"a click on a notification",
       [&] {
         const std::size_t before = server.calls().size();
         eval(page, notify_script("Ada schreibt", "ada"));
         const json calls = server.wait_for_calls(before + 1);
         ASSERT_EQ(before + 1, calls.size());
         server.click(calls.back()["id"].get<std::uint32_t>(), "default");
       },
       "tolvi:open-bot", "ada"},
      {"a second start",
       [&] {
         auto second = start_second_on_wayland();
         EXPECT_EQ(ExitStatus::with_code(0), second->wait_exit());
         EXPECT_EQ("", second->standard_error());
       },
       "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    close_to_tray(page);
    const std::size_t before = c.event.empty() ? 0 : page_events(c.event).size();
    c.bring_back();
    EXPECT_EQ(SHOWN, wait_for_window_state(page, SHOWN)) << "the window did not come back";
    if (!c.event.empty()) {
      const auto events = wait_for_page_events(c.event, before + 1);
      ASSERT_EQ(before + 1, events.size());
      EXPECT_EQ(c.detail, events.back()["detail"]);
    }
  }
  EXPECT_EQ(json(7), eval(page, "return window.kept;"));
  EXPECT_EQ(1u, reports_where([](const json& r) { return r.value("kind", "") == "hello"; }).size());
  quit_and_expect_clean_exit(page);
}

TEST_F(Wayland, CloseWithoutATrayHostQuitsWithStatusZero) {
  // As on a desktop without a panel for tray items (GNOME without an
  // extension for them): nothing could bring a hidden window back.
  start_on_wayland();
  const PageDocument page = wait_for_document();
  ASSERT_EQ(SHOWN, wait_for_window_state(page, SHOWN));
  keyboard_->press_keys({"Alt_L", "F4"});
  expect_clean_exit();
}

TEST_F(Wayland, CtrlQFromTheKeyboardQuitsWithStatusZero) {
  start_on_wayland();
  const PageDocument page = wait_for_document();
  ASSERT_EQ(SHOWN, wait_for_window_state(page, SHOWN)) << "the page never got the keyboard focus";
  keyboard_->press_keys({"Control_L", "q"});
  expect_clean_exit();
}

/// The activation tokens the client handed to the compositor, as the
/// protocol log shows them: xdg_activation_v1.activate(token, surface).
std::vector<std::string> activations_in(const std::string& log) {
  const std::regex activate(R"re(xdg_activation_v1@\d+\.activate\("([^"]*)", wl_surface@\d+\))re");
  std::vector<std::string> tokens;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), activate);
       it != std::sregex_iterator(); ++it) {
    tokens.push_back((*it)[1]);
  }
  return tokens;
}

TEST_F(Wayland, ShowingForAClickOrASecondStartHandsItsTokenToTheCompositor) {
  log_protocol();
  start_tray_host();
  FakeNotificationServer& server = start_notification_server(true);
  start_on_wayland();
  const PageDocument page = wait_for_document();
  ASSERT_TRUE(tray_host_->wait_for_item()) << tray_host_->describe();

  struct Case {
    const char* way;
    std::string token;
    std::function<void(const std::string& token)> bring_back;
  };
  const std::vector<Case> cases = {
      {"a notification click with its server's token", "tolvi-e2e-click-token",
       [&](const std::string& token) {
         const std::size_t before = server.calls().size();
         eval(page, notify_script("Ada schreibt", "ada"));
         const json calls = server.wait_for_calls(before + 1);
         ASSERT_EQ(before + 1, calls.size());
         server.click_with_token(calls.back()["id"].get<std::uint32_t>(), "default", token);
       }},
      {"a second start from a Wayland launcher", "tolvi-e2e-launcher-token",
       [&](const std::string& token) {
         auto second = start_second_on_wayland({.env = {{"XDG_ACTIVATION_TOKEN", token}}});
         EXPECT_EQ(ExitStatus::with_code(0), second->wait_exit());
         EXPECT_EQ("", second->standard_error());
       }},
      {"a notification click without a token", "",
       [&](const std::string&) {
         const std::size_t before = server.calls().size();
         eval(page, notify_script("Ada schreibt", "ada"));
         const json calls = server.wait_for_calls(before + 1);
         ASSERT_EQ(before + 1, calls.size());
         server.click(calls.back()["id"].get<std::uint32_t>(), "default");
       }},
  };
  // GTK also activates with tokens it asks of the compositor itself when it
  // presents the window; only the tokens given here are counted.
  const auto given_tokens = [&] {
    std::vector<std::string> given;
    for (const std::string& token : activations_in(mutter_->standard_error())) {
      if (token.starts_with("tolvi-e2e-")) given.push_back(token);
    }
    return given;
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    close_to_tray(page);
    c.bring_back(c.token);
    EXPECT_EQ(SHOWN, wait_for_window_state(page, SHOWN)) << "the window did not come back";
    // The token went to the compositor with the window's surface, once, and
    // was not used again for the next showing.
    if (!c.token.empty()) expected.push_back(c.token);
    EXPECT_EQ(expected, given_tokens());
  }
  quit_and_expect_clean_exit(page);
}

}  // namespace
}  // namespace e2e
