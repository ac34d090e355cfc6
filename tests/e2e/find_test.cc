// Finding in the page with the keyboard: the bar opens on Ctrl+F, searches
// as the user types, steps between matches (scrolling each into view) and
// counts them; Escape gives the keys back to the page; a page that takes
// Ctrl+F for itself keeps it.

#include <cctype>
#include <filesystem>
#include <fstream>

#include "support/test_locales.h"
#include "tolvi_test.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

/// A page with the word "Kiwi" five times, each far below the one before,
/// and a started shell with the keyboard on it; what the shell's own widgets
/// show is reported (the bar's count).
class Find : public TolviTest {
 protected:
  PageDocument start_with_matches(const char* language) {
    TolviOptions options{.env = {{"LD_PRELOAD", TOLVI_E2E_REPORTED_WIDGETS},
                                 {"TOLVI_E2E_WIDGETS_FILE", widgets_.string()}}};
    for (const auto& [name, value] : test_support::locale_environment(language)) {
      options.env[name] = value;
    }
    start_tolvi(std::move(options));
    const PageDocument page = wait_for_document();
    window_ = wait_for_main_window();
    eval(page, R"(
      for (let i = 1; i <= 5; ++i) {
        const block = document.createElement("p");
        block.id = "match" + i;
        block.style.marginTop = "1500px";
        block.textContent = "Obst Nummer " + i + ": kiwi";
        document.body.append(block);
      }
      page.keys = [];
      window.addEventListener("keydown", (event) => page.keys.push(event.key));
    )");
    x11().focus(window_);
    EXPECT_TRUE(wait_until([&] { return eval(page, "return document.hasFocus();") == true; }));
    return page;
  }

  /// The labels of the main window's own widgets, as last reported.
  json labels() const {
    std::ifstream in(widgets_);
    const json windows = json::parse(in, nullptr, false);
    if (!windows.is_array()) return json::array();
    for (const json& window : windows) {
      if (window.value("title", "") == "Tolvi") return window["labels"];
    }
    return json::array();
  }
  /// Waits until one of the window's labels reads `text`.
  testing::AssertionResult label_shows(const std::string& text) {
    json seen;
    if (wait_until([&] {
          seen = labels();
          for (const json& label : seen) {
            if (label == text) return true;
          }
          return false;
        })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "no label reads \"" << text << "\": " << seen.dump();
  }
  /// The match ("match3") that is in view now, or "" when none or several.
  std::string match_in_view(const PageDocument& page) {
    return eval(page, R"(
      const shown = [...document.querySelectorAll("p[id^=match]")].filter((p) => {
        const box = p.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= window.innerHeight;
      });
      return shown.length === 1 ? shown[0].id : "";
    )")
        .get<std::string>();
  }
  testing::AssertionResult shows_match(const PageDocument& page, const std::string& id) {
    std::string seen;
    if (wait_until([&] { return (seen = match_in_view(page)) == id; })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "in view: \"" << seen << "\", not " << id;
  }
  /// Types `word`, capitals with Shift.
  /// Opens the bar with Ctrl+F and waits until its entry has the keyboard:
  /// the page hands the key back only after it has seen it.
  void open_bar(const PageDocument& page) {
    x11().press_keys({"Control_L", "f"});
    ASSERT_TRUE(wait_until([&] { return eval(page, "return document.hasFocus();") == false; }))
        << "the bar never took the keyboard";
  }
  void type(const std::string& word) {
    for (const char c : word) {
      const std::string key(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      if (std::isupper(static_cast<unsigned char>(c))) {
        x11().press_keys({"Shift_L", key});
      } else {
        x11().press_keys({key});
      }
    }
  }

  fs::path widgets_ = sandbox_.root() / "widgets.json";
  XWindow window_ = 0;
};

TEST_F(Find, TypingFindsAndTheKeysStepThroughTheMatchesWrapping) {
  const PageDocument page = start_with_matches("de_DE.UTF-8");
  ASSERT_NO_FATAL_FAILURE(open_bar(page));
  // Typed in capitals: the search ignores case.
  type("KIWI");
  ASSERT_TRUE(label_shows("1 von 5"));
  ASSERT_TRUE(shows_match(page, "match1"));
  struct Step {
    std::vector<std::string> keys;
    const char* count;
    const char* match;
  };
  const Step steps[] = {
      {{"Return"}, "2 von 5", "match2"},
      {{"Return"}, "3 von 5", "match3"},
      {{"Shift_L", "Return"}, "2 von 5", "match2"},
      {{"F3"}, "3 von 5", "match3"},
      {{"Control_L", "g"}, "4 von 5", "match4"},
      {{"Control_L", "g"}, "5 von 5", "match5"},
      {{"Control_L", "g"}, "1 von 5", "match1"},
      {{"Shift_L", "F3"}, "5 von 5", "match5"},
      {{"Control_L", "Shift_L", "g"}, "4 von 5", "match4"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::PrintToString(step.keys));
    x11().press_keys(step.keys);
    ASSERT_TRUE(label_shows(step.count));
    ASSERT_TRUE(shows_match(page, step.match));
  }
  // The page saw Ctrl+F (and left it); nothing typed into the bar reached it.
  EXPECT_EQ(json::array({"Control", "f"}), eval(page, "return page.keys;"));

  // A word that is not there.
  type("x");
  EXPECT_TRUE(label_shows("Keine Treffer"));

  // Escape closes the bar and the keys go to the page again.
  x11().press_keys({"Escape"});
  ASSERT_TRUE(wait_until([&] { return eval(page, "return document.hasFocus();") == true; }));
  x11().press_keys({"q"});
  ASSERT_TRUE(wait_until([&] { return eval(page, "return page.keys.includes('q');") == true; }))
      << eval(page, "return page.keys;").dump();
  EXPECT_TRUE(wait_until([&] {
    for (const json& label : labels()) {
      if (label == "Keine Treffer") return false;
    }
    return true;
  })) << labels().dump();
  quit_and_expect_clean_exit(page);
}

TEST_F(Find, TheBarSpeaksTheUsersLanguage) {
  const PageDocument page = start_with_matches("en_US.UTF-8");
  ASSERT_NO_FATAL_FAILURE(open_bar(page));
  type("kiwi");
  ASSERT_TRUE(label_shows("1 of 5"));
  x11().press_keys({"F3"});
  EXPECT_TRUE(label_shows("2 of 5"));
  quit_and_expect_clean_exit(page);
}

TEST_F(Find, PageThatHandlesCtrlFKeepsIt) {
  const PageDocument page = start_with_matches("de_DE.UTF-8");
  eval(page, R"(
    window.addEventListener("keydown", (event) => {
      if (event.ctrlKey && event.key === "f") event.preventDefault();
    });
  )");
  x11().press_keys({"Control_L", "f"});
  type("kiwi");
  // The letters went to the page, and no bar counts anything.
  ASSERT_TRUE(wait_until([&] {
    return eval(page, "return page.keys.join('');") == "Controlfkiwi";
  })) << eval(page, "return page.keys;").dump();
  // F3 is the page's to leave: it opens the bar, showing that Ctrl+F did not.
  x11().press_keys({"F3"});
  ASSERT_TRUE(wait_until([&] { return eval(page, "return document.hasFocus();") == false; }));
  type("kiwi");
  ASSERT_TRUE(label_shows("1 von 5"));
  quit_and_expect_clean_exit(page);
}

}  // namespace
}  // namespace e2e
