/*
 * Checks how window size, maximized flag and zoom survive being written to a key file and read
 * back, and how a wanted size is fitted to a screen. Reading must give a usable state for whatever
 * text it gets, so bad input ends in defaults or bounded values. Writing applies the same bounds,
 * which lets its output be read back as the same state. Fitting is separate: it takes sizes only
 * and knows nothing of the file.
 */
#include "window/remembered_state.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvi {
namespace {

TEST(RememberedState, ReadsTheKeyFileWithinBounds) {
  // The cases below show these defaults in numbers: 1280 by 820, not maximized, zoom 1.0.
  const RememberedState defaults;
  struct Case {
    const char* name;
    std::string text;
    RememberedState state;
  };
  // Bad input falls into three kinds. A number out of range is clamped, even 99999999999999999,
  // which is too large for a 32-bit int but still gives 16384. A value that does not parse in
  // full, such as 900px or 7e2, gives the default. Text that breaks the key file's form discards
  // everything: in "a line that is no key" the valid width=900 before the garbage is lost too.
  const Case cases[] = {
      {"empty", "", defaults},
      {"all values",
       "[window]\nwidth=900\nheight=700\nmaximized=true\n\n[page]\nzoom=1.25\n",
       {900, 700, true, 1.25}},
      {"comments, blank lines, spaces and CRLF",
       "# kept by tolvi\r\n\r\n[window]\r\n  width = 900\r\nheight=700\r\n",
       {900, 700, false, 1.0}},
      {"maximized as a number", "[window]\nmaximized=1\n", {1280, 820, true, 1.0}},
      {"last of a repeated key", "[window]\nwidth=500\nwidth=600\n", {600, 820, false, 1.0}},
      {"keys of other groups ignored",
       "[other]\nwidth=900\n[page]\nwidth=900\nzoom=0.8\n",
       {1280, 820, false, 0.8}},
      {"below the minimum size", "[window]\nwidth=10\nheight=-5\n", {420, 560, false, 1.0}},
      {"beyond the maximum size",
       "[window]\nwidth=99999\nheight=99999999999999999\n",
       {16384, 16384, false, 1.0}},
      {"zoom beyond the range", "[page]\nzoom=12\n", {1280, 820, false, 3.0}},
      {"zoom below the range", "[page]\nzoom=0.01\n", {1280, 820, false, 0.3}},
      {"zoom not a number", "[page]\nzoom=nan\n", defaults},
      {"unreadable values", "[window]\nwidth=wide\nheight=7e2\nmaximized=yes\n[page]\nzoom=1,5\n",
       defaults},
      {"a value with trailing text", "[window]\nwidth=900px\n", defaults},
      {"a key outside any group", "width=900\n[window]\nheight=700\n", defaults},
      {"a line that is no key", "[window]\nwidth=900\ngarbage\n", defaults},
      {"an unclosed group", "[window\nwidth=900\n", defaults},
      {"not text", "\xff\xfe[window]\nwidth=900\n", defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RememberedState state = parse_remembered_state(c.text);
    EXPECT_EQ(c.state.width, state.width);
    EXPECT_EQ(c.state.height, state.height);
    EXPECT_EQ(c.state.is_maximized, state.is_maximized);
    EXPECT_DOUBLE_EQ(c.state.zoom, state.zoom);
  }
}

// The exact text is compared first, which pins group order, the blank line between groups and the
// short form of numbers, such as 1 for 1.0.
TEST(RememberedState, TextReadsBackAsTheSameState) {
  struct Case {
    RememberedState state;
    std::string text;
  };
  const Case cases[] = {
      {{}, "[window]\nwidth=1280\nheight=820\nmaximized=false\n\n[page]\nzoom=1\n"},
      {{900, 700, true, 1.25},
       "[window]\nwidth=900\nheight=700\nmaximized=true\n\n[page]\nzoom=1.25\n"},
      // A level as the web view hands it back, a float away from 0.67.
      {{420, 560, false, 0.6700000166893005},
       "[window]\nwidth=420\nheight=560\nmaximized=false\n\n[page]\nzoom=0.67\n"},
      {{16384, 16384, false, 3.0},
       "[window]\nwidth=16384\nheight=16384\nmaximized=false\n\n[page]\nzoom=3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = remembered_state_text(c.state);
    EXPECT_EQ(c.text, text);
    const RememberedState back = parse_remembered_state(text);
    EXPECT_EQ(c.state.width, back.width);
    EXPECT_EQ(c.state.height, back.height);
    EXPECT_EQ(c.state.is_maximized, back.is_maximized);
    // Writing rounds the zoom, so 0.6700000166893005 is stored as 0.67 and cannot come back
    // exactly; the other fields must match in full.
    EXPECT_NEAR(c.state.zoom, back.zoom, 0.0005);
  }
}

// Bounds hold on writing as well as reading: width 1 is raised to 420, height 100000 is cut to
// 16384 and zoom 0.0 is raised to 0.3.
TEST(RememberedState, TextKeepsValuesWithinBounds) {
  EXPECT_EQ("[window]\nwidth=420\nheight=16384\nmaximized=false\n\n[page]\nzoom=0.3\n",
            remembered_state_text({1, 100000, false, 0.0}));
}

TEST(FitToWorkArea, KeepsAWindowWithinTheScreenButNotBelowItsLeastSize) {
  struct Case {
    const char* name;
    WindowSize wanted;
    WindowSize work_area;
    WindowSize given;
  };
  // Width and height are limited independently: 2000 by 700 on a 1366 by 740 area loses width
  // only. The least size wins over the work area, so on a 320 by 480 area the window is larger
  // than the screen. A work area of 0 by 0 stands for no monitor and sets no limit of its own, but
  // the general bounds still apply, so 100000 by -5 becomes MAX_SIZE by MIN_HEIGHT.
  const Case cases[] = {
      {"fits", {900, 700}, {1920, 1050}, {900, 700}},
      {"exactly the work area", {1920, 1050}, {1920, 1050}, {1920, 1050}},
      {"saved across two monitors", {3840, 1080}, {1920, 1050}, {1920, 1050}},
      {"the largest a state file holds", {16384, 16384}, {1280, 1024}, {1280, 1024}},
      {"too wide only", {2000, 700}, {1366, 740}, {1366, 700}},
      {"too high only", {900, 1200}, {1366, 740}, {900, 740}},
      {"below the least size", {100, 100}, {1920, 1050}, {MIN_WIDTH, MIN_HEIGHT}},
      {"work area below the least size", {1280, 820}, {320, 480}, {MIN_WIDTH, MIN_HEIGHT}},
      {"no monitor", {1280, 820}, {0, 0}, {1280, 820}},
      {"no monitor, beyond the bound", {100000, -5}, {0, 0}, {MAX_SIZE, MIN_HEIGHT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.given, fit_to_work_area(c.wanted, c.work_area));
  }
}

}  // namespace
}  // namespace tolvi
