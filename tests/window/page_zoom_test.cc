/*
 * Checks the arithmetic behind page zoom: stepping a level up or down a fixed ladder, clamping a
 * level into range, and turning scroll deltas into whole steps. The level tests pass plain numbers
 * in and compare the result, with no state between calls. The scroll test feeds a sequence of
 * deltas to one object, because what is left of one delta counts towards the next.
 */
#include "window/page_zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tolvi {
namespace {

// An out-of-range or NaN level is clamped before the step is taken, so 0.1 becomes 0.3 and then
// 0.5, and NaN becomes 1.0 and then 1.1.
TEST(PageZoom, StepsThroughTheLevelsAndStopsAtTheEnds) {
  struct Case {
    double current;
    ZoomChange change;
    double next;
  };
  const Case cases[] = {
      {1.0, ZoomChange::In, 1.1},
      {1.1, ZoomChange::In, 1.25},
      {2.5, ZoomChange::In, 3.0},
      {3.0, ZoomChange::In, 3.0},
      {1.0, ZoomChange::Out, 0.9},
      {0.67, ZoomChange::Out, 0.5},
      {0.3, ZoomChange::Out, 0.3},
      // As the web view hands a level back, a float away from the level.
      {1.100000023841858, ZoomChange::In, 1.25},
      {0.6700000166893005, ZoomChange::Out, 0.5},
      // Between two levels: the nearer one in that direction.
      {1.2, ZoomChange::In, 1.25},
      {1.2, ZoomChange::Out, 1.1},
      // Beyond the range: brought back into it first.
      {10.0, ZoomChange::Out, 2.5},
      {0.1, ZoomChange::In, 0.5},
      {std::numeric_limits<double>::quiet_NaN(), ZoomChange::In, 1.1},
      {2.0, ZoomChange::Reset, 1.0},
      {0.3, ZoomChange::Reset, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " " << static_cast<int>(c.change));
    // The comparison allows only a few units in the last place, so handing back 1.100000023841858
    // in place of 1.1 would fail.
    EXPECT_DOUBLE_EQ(c.next, next_zoom(c.current, c.change));
  }
}

TEST(PageZoom, EveryLevelIsReachedFromTheDefault) {
  // Both loops end only when a step lands on the limit; a step that stalls short of it would keep
  // the vector growing without end.
  std::vector<double> up{DEFAULT_ZOOM};
  while (up.back() < MAX_ZOOM) up.push_back(next_zoom(up.back(), ZoomChange::In));
  std::vector<double> down{DEFAULT_ZOOM};
  while (down.back() > MIN_ZOOM) down.push_back(next_zoom(down.back(), ZoomChange::Out));
  // Vector equality compares doubles exactly, so each step must yield the very value written here,
  // not one computed close to it.
  EXPECT_EQ((std::vector<double>{1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0}), up);
  EXPECT_EQ((std::vector<double>{1.0, 0.9, 0.8, 0.67, 0.5, 0.3}), down);
}

// 1.33 comes back unchanged: clamping bounds a level but does not snap it to the ladder. NaN
// compares false with both bounds, so it needs its own path to 1.0.
TEST(PageZoom, ClampKeepsLevelsInRange) {
  struct Case {
    double level;
    double clamped;
  };
  const Case cases[] = {
      {1.0, 1.0},
      {1.33, 1.33},
      {0.0, 0.3},
      {-2.0, 0.3},
      {7.0, 3.0},
      {std::numeric_limits<double>::infinity(), 3.0},
      {std::numeric_limits<double>::quiet_NaN(), 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_DOUBLE_EQ(c.clamped, clamp_zoom(c.level));
  }
}

TEST(ScrollZoom, OneStepPerNotch) {
  struct Case {
    const char* name;
    std::vector<double> deltas;
    std::vector<int> steps;
  };
  // Negative deltas give positive steps. In "remainder kept", 0.6 + 0.6 gives a step and leaves
  // 0.2, then 0.8 gives none and 1.4 gives the next. In "turning back starts over", the -0.8 is
  // dropped; if it were kept, the sum would end at 0.2 with no step. Ten additions of 0.1 fall
  // just short of 1.0 in doubles, so the threshold needs some tolerance. NaN must not enter the
  // remainder, or the -1.0 after it would be lost.
  const Case cases[] = {
      {"wheel up", {-1.0, -1.0}, {1, 1}},
      {"wheel down", {1.0}, {-1}},
      {"fast wheel", {-3.0}, {3}},
      {"touchpad tenths",
       {-0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1, -0.1},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"remainder kept", {0.6, 0.6, 0.6, 0.6}, {0, -1, 0, -1}},
      {"turning back starts over", {-0.8, 0.5, 0.5}, {0, 0, -1}},
      {"sideways only", {0.0, 0.0}, {0, 0}},
      {"not a number", {std::numeric_limits<double>::quiet_NaN(), -1.0}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, since a remainder carried over would shift the next case's
    // steps.
    ScrollZoom scroll;
    std::vector<int> steps;
    for (const double delta : c.deltas) steps.push_back(scroll.take(delta));
    EXPECT_EQ(c.steps, steps);
  }
}

}  // namespace
}  // namespace tolvi
