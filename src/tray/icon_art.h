#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvi {

/// The product's mark, in units of a 64 x 64 canvas: a light rounded square
/// on a transparent margin carrying a dark "t". The tray logo and the
/// application icons are drawn from it, so that panel, launcher and
/// notifications show one mark.
inline constexpr int ICON_CANVAS = 64;

/// One rounded rectangle of the design; corners of `radius`.
struct IconShape {
  float left;
  float top;
  float right;
  float bottom;
  float radius;
};

/// The light square that carries the mark.
inline constexpr IconShape ICON_SQUARE{6, 6, 58, 58, 12};

/// The "t": a stem with a rounded top, a crossbar, and a foot curving right.
inline constexpr IconShape ICON_MARK[] = {
    {26, 14, 34, 44, 4},
    {19, 23, 44, 30, 3.5f},
    {26, 38, 45, 46, 4},
};

inline constexpr std::uint8_t ICON_PAPER[3] = {246, 243, 236};
inline constexpr std::uint8_t ICON_INK[3] = {28, 27, 25};

/// A square picture: RGBA bytes, rows top to bottom, straight alpha.
struct IconPixels {
  int size = 0;
  std::vector<std::uint8_t> rgba;
};

/// Draws the design at `size` x `size` pixels (size > 0), smoothing edges by
/// sampling each pixel on a 4 x 4 grid. At 64 pixels this is the tray logo.
IconPixels draw_icon(int size);

/// The same design as an SVG document on a 64 x 64 view box, for the
/// hicolor theme's scalable size.
std::string icon_svg();

}  // namespace tolvi
