// What the shell keeps between runs besides website data: the page's zoom,
// set from the keyboard and the wheel, and the main window's size and
// maximised state.

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "tolvi_test.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr const char* MAXIMIZED_VERT = "_NET_WM_STATE_MAXIMIZED_VERT";
constexpr const char* MAXIMIZED_HORZ = "_NET_WM_STATE_MAXIMIZED_HORZ";

/// A started shell whose page has the keyboard focus.
class ShellWindow : public TolviTest {
 protected:
  fs::path state_file() const { return sandbox_.data_home() / "tolvi" / "state.ini"; }

  PageDocument start_focused(TolviOptions options = {}) {
    start_tolvi(std::move(options));
    const PageDocument page = wait_for_document();
    window_ = wait_for_main_window();
    x11().focus(window_);
    EXPECT_TRUE(wait_until([&] { return eval(page, "return document.hasFocus();") == true; }))
        << "the page never got the keyboard focus";
    return page;
  }

  /// The page's zoom as the page sees it, in hundredths. WebKit leaves
  /// devicePixelRatio at the screen's; a zoomed page is laid out in fewer (or
  /// more) CSS pixels across the same view.
  long zoom_percent(const PageDocument& page) {
    return std::lround(eval(page, "return window.outerWidth / window.innerWidth;").get<double>() *
                       100);
  }
  /// Waits for the page to see the zoom `percent`; false, with the last
  /// level seen in the failure message, when it does not.
  testing::AssertionResult zoom_becomes(const PageDocument& page, long percent) {
    long seen = 0;
    if (wait_until([&] { return (seen = zoom_percent(page)) == percent; })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "zoom " << seen << "%, not " << percent << "%";
  }
  /// Waits until the page is laid out in a view `width` pixels wide: the
  /// window has taken its new size.
  testing::AssertionResult page_width_becomes(const PageDocument& page, int width) {
    int seen = 0;
    if (wait_until(
            [&] { return (seen = eval(page, "return window.innerWidth;").get<int>()) == width; })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "page " << seen << " pixels wide, not " << width;
  }

  XWindow window_ = 0;
};

using PageZoom = ShellWindow;
using WindowMemory = ShellWindow;

TEST_F(PageZoom, KeysStepThroughTheLevelsAndCtrlZeroResets) {
  const PageDocument page = start_focused();
  ASSERT_EQ(100, zoom_percent(page));
  struct Case {
    std::vector<std::string> keys;
    long percent;
  };
  // Num_Lock makes the keypad's keys digits; it is turned off again at the
  // end, as the display is shared by the test's later starts.
  const Case cases[] = {
      {{"Control_L", "equal"}, 110},       {{"Control_L", "Shift_L", "equal"}, 125},
      {{"Control_L", "KP_Add"}, 150},      {{"Control_L", "minus"}, 125},
      {{"Control_L", "KP_Subtract"}, 110}, {{"Control_L", "0"}, 100},
      {{"Control_L", "minus"}, 90},        {{"Num_Lock"}, 90},
      {{"Control_L", "KP_0"}, 100},        {{"Num_Lock"}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    x11().press_keys(c.keys);
    ASSERT_TRUE(zoom_becomes(page, c.percent));
  }
  quit_and_expect_clean_exit(page);
}

TEST_F(PageZoom, PageThatHandlesTheKeyKeepsIt) {
  const PageDocument page = start_focused();
  // The page takes the Ctrl combinations whose keys are in page.blocked.
  eval(page, R"(
    page.blocked = new Set();
    window.addEventListener("keydown", (event) => {
      if (event.ctrlKey && page.blocked.has(event.key)) event.preventDefault();
    });
  )");
  struct Case {
    const char* blocked;
    std::vector<std::string> keys;
    // A key the page leaves alone, pressed after: once its step is seen,
    // the blocked key has been handled too.
    std::vector<std::string> control;
    long percent;
  };
  const Case cases[] = {
      {"=", {"Control_L", "equal"}, {"Control_L", "minus"}, 90},
      {"+", {"Control_L", "Shift_L", "equal"}, {"Control_L", "minus"}, 80},
      {"+", {"Control_L", "KP_Add"}, {"Control_L", "minus"}, 67},
      {"-", {"Control_L", "minus"}, {"Control_L", "equal"}, 80},
      {"0", {"Control_L", "0"}, {"Control_L", "equal"}, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocked + (" " + testing::PrintToString(c.keys)));
    eval(page, std::string("page.blocked = new Set([") + json(c.blocked).dump() + "]);");
    x11().press_keys(c.keys);
    x11().press_keys(c.control);
    ASSERT_TRUE(zoom_becomes(page, c.percent));
  }
  quit_and_expect_clean_exit(page);
}

TEST_F(PageZoom, CtrlWheelStepsOneLevelPerNotch) {
  const PageDocument page = start_focused();
  struct Case {
    int notches;
    std::vector<std::string> held;
    long percent;
  };
  const Case cases[] = {
      {-1, {"Control_L"}, 110},
      {-2, {"Control_L"}, 150},
      {1, {"Control_L"}, 125},
      // Without Ctrl the wheel scrolls; the next case shows it did not zoom.
      {-3, {}, 125},
      {3, {"Control_L"}, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.notches << " " << testing::PrintToString(c.held));
    x11().scroll(window_, c.notches, c.held);
    if (!c.held.empty()) {
      ASSERT_TRUE(zoom_becomes(page, c.percent));
    }
  }
  quit_and_expect_clean_exit(page);
}

TEST_F(PageZoom, LevelSurvivesARestart) {
  const PageDocument first = start_focused();
  x11().press_keys({"Control_L", "equal"});
  x11().press_keys({"Control_L", "equal"});
  ASSERT_TRUE(zoom_becomes(first, 125));
  quit_and_expect_clean_exit(first);

  const PageDocument second = start_focused();
  EXPECT_EQ(125, zoom_percent(second));
  x11().press_keys({"Control_L", "0"});
  ASSERT_TRUE(zoom_becomes(second, 100));
  quit_and_expect_clean_exit(second);

  start_tolvi();
  const PageDocument third = wait_for_document();
  EXPECT_EQ(100, zoom_percent(third));
  quit_and_expect_clean_exit(third);
}

TEST_F(WindowMemory, SizeComesBackAfterARestart) {
  // A permissive umask must not make the state readable by others.
  const PageDocument first = start_focused({.umask = 0});
  x11().resize(window_, {900, 700});
  ASSERT_TRUE(page_width_becomes(first, 900));
  quit_and_expect_clean_exit(first);

  struct stat info {};
  ASSERT_EQ(0, stat(state_file().c_str(), &info)) << state_file();
  EXPECT_EQ(0600u, info.st_mode & 07777) << std::oct << (info.st_mode & 07777);

  const PageDocument second = start_focused();
  EXPECT_EQ((WindowSize{900, 700}), x11().size(window_));
  EXPECT_TRUE(x11().wm_state(window_).empty()) << testing::PrintToString(x11().wm_state(window_));
  quit_and_expect_clean_exit(second);
}

TEST_F(WindowMemory, StateFileSetsTheFirstSize) {
  struct Case {
    const char* name;
    std::string text;
    WindowSize size;
  };
  const Case cases[] = {
      {"kept size", "[window]\nwidth=900\nheight=700\n", {900, 700}},
      {"below the minimum", "[window]\nwidth=100\nheight=100\n", {420, 560}},
      // The test screen is 1280x1024, without panels.
      {"larger than the screen", "[window]\nwidth=16384\nheight=16384\n", {1280, 1024}},
      {"wider than the screen", "[window]\nwidth=3000\nheight=700\n", {1280, 700}},
      {"corrupt", "width=900\n\x01\x02garbage", {1280, 820}},
      {"not text", "\xff\xfe\x00\x01[window]\nwidth=900\n"s, {1280, 820}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(state_file(), c.text, 0600);
    const PageDocument page = start_focused();
    EXPECT_EQ(c.size, x11().size(window_));
    EXPECT_EQ(100, zoom_percent(page));
    quit_and_expect_clean_exit(page);
  }
}

TEST_F(WindowMemory, MaximisedStateComesBackWithTheSizeUnderIt) {
  const PageDocument first = start_focused();
  x11().resize(window_, {900, 700});
  ASSERT_TRUE(page_width_becomes(first, 900));
  // As a window manager maximises a window: it sets the state, then the size.
  x11().set_wm_state(window_, {MAXIMIZED_VERT, MAXIMIZED_HORZ});
  x11().resize(window_, {1280, 1024});
  ASSERT_TRUE(page_width_becomes(first, 1280));
  quit_and_expect_clean_exit(first);

  // Asked for before the window is mapped, where a window manager grants
  // it, with the size from before as the one to restore.
  const PageDocument second = start_focused();
  const std::vector<std::string> states = x11().wm_state(window_);
  EXPECT_NE(states.end(), std::find(states.begin(), states.end(), MAXIMIZED_VERT))
      << testing::PrintToString(states);
  EXPECT_NE(states.end(), std::find(states.begin(), states.end(), MAXIMIZED_HORZ))
      << testing::PrintToString(states);
  EXPECT_EQ((WindowSize{900, 700}), x11().size(window_));
  // Restored, then resized by the user.
  x11().set_wm_state(window_, {});
  x11().resize(window_, {1000, 800});
  ASSERT_TRUE(page_width_becomes(second, 1000));
  quit_and_expect_clean_exit(second);

  const PageDocument third = start_focused();
  EXPECT_EQ((WindowSize{1000, 800}), x11().size(window_));
  EXPECT_TRUE(x11().wm_state(window_).empty()) << testing::PrintToString(x11().wm_state(window_));
  quit_and_expect_clean_exit(third);
}

TEST_F(WindowMemory, StateThatCannotBeReadOrWrittenIsIgnoredSilently) {
  // A directory in the file's place can be neither read nor replaced.
  fs::create_directories(state_file());
  const PageDocument page = start_focused();
  EXPECT_EQ((WindowSize{1280, 820}), x11().size(window_));
  x11().resize(window_, {900, 700});
  ASSERT_TRUE(page_width_becomes(page, 900));
  x11().press_keys({"Control_L", "equal"});
  ASSERT_TRUE(zoom_becomes(page, 110));
  quit_and_expect_clean_exit(page);
  EXPECT_TRUE(fs::is_directory(state_file()));
  // Nor is a half-written file left beside it.
  for (const auto& entry : fs::directory_iterator(state_file().parent_path())) {
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find("state.ini."))
        << entry.path();
  }
}

}  // namespace
}  // namespace e2e
