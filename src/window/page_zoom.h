#pragma once

#include <span>

namespace tolvi {

/// The zoom levels the page steps through, smallest first; 1.0 is the
/// page's own size.
inline constexpr double ZOOM_LEVELS[] = {0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                         1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
inline constexpr double MIN_ZOOM = ZOOM_LEVELS[0];
inline constexpr double MAX_ZOOM = ZOOM_LEVELS[std::size(ZOOM_LEVELS) - 1];
inline constexpr double DEFAULT_ZOOM = 1.0;

enum class ZoomChange { In, Out, Reset };

/// The level after `current` in the direction of `change`: the next level
/// up or down (a level between two steps moves to the nearer one in that
/// direction), staying at the ends; Reset gives DEFAULT_ZOOM.
double next_zoom(double current, ZoomChange change);

/// `level` within MIN_ZOOM and MAX_ZOOM; DEFAULT_ZOOM when it is not a
/// number.
double clamp_zoom(double level);

/// Turns scroll deltas into zoom steps, one step per wheel notch (a delta of
/// 1.0). Touchpads send small smooth deltas, which add up until they make a
/// notch; turning the other way starts over. Negative deltas scroll up,
/// which zooms in.
class ScrollZoom {
 public:
  /// The number of steps `delta_y` completes: positive to zoom in, negative
  /// to zoom out, zero while a notch is not yet full.
  int take(double delta_y);

 private:
  double pending_ = 0.0;
};

}  // namespace tolvi
