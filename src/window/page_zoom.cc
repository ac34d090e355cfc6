#include "window/page_zoom.h"

#include <cmath>

namespace tolvi {
namespace {

// Levels come back from the web view as doubles that went through float
// arithmetic; anything this close to a level is that level.
constexpr double SAME_LEVEL = 0.005;

}  // namespace

double clamp_zoom(double level) {
  if (std::isnan(level)) return DEFAULT_ZOOM;
  if (level < MIN_ZOOM) return MIN_ZOOM;
  if (level > MAX_ZOOM) return MAX_ZOOM;
  return level;
}

double next_zoom(double current, ZoomChange change) {
  const double level = clamp_zoom(current);
  switch (change) {
    case ZoomChange::In:
      for (const double step : ZOOM_LEVELS) {
        if (step > level + SAME_LEVEL) return step;
      }
      return MAX_ZOOM;
    case ZoomChange::Out:
      for (auto step = std::rbegin(ZOOM_LEVELS); step != std::rend(ZOOM_LEVELS); ++step) {
        if (*step < level - SAME_LEVEL) return *step;
      }
      return MIN_ZOOM;
    case ZoomChange::Reset:
      return DEFAULT_ZOOM;
  }
  return DEFAULT_ZOOM;
}

int ScrollZoom::take(double delta_y) {
  if (!std::isfinite(delta_y) || delta_y == 0.0) return 0;
  if ((delta_y < 0) != (pending_ < 0) && pending_ != 0.0) pending_ = 0.0;
  pending_ += delta_y;
  // Whole notches are taken; the remainder waits for the next delta. Small
  // deltas that add up to a notch may fall short of it by a rounding error.
  const double notches = std::trunc(pending_ + std::copysign(1e-9, pending_));
  pending_ -= notches;
  return -static_cast<int>(notches);
}

}  // namespace tolvi
