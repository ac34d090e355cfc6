/*
 * Renders one rounded-rectangle design in two ways, as RGBA pixels and as SVG text, both from the
 * shape and colour constants in the header, so a change there reaches both. The pixel path counts,
 * for each pixel, the sample points that fall in the square and in the mark, then turns the counts
 * into colour and alpha. The SVG path writes the same rectangles out as elements and leaves
 * smoothing to the renderer.
 */
#include "tray/icon_art.h"

#include <algorithm>
#include <cstdio>

namespace tolvi {
namespace {

constexpr int SAMPLES = 4;

struct Point {
  float x;
  float y;
};

// Clamping finds the nearest point of the rectangle shrunk by the radius, so only corners are
// rounded. For the square, (7, 7) clamps to (18, 18); 121 + 121 exceeds 144, so it is outside. The
// radius must not exceed half of either side, or the clamp bounds cross.
bool inside(const IconShape& shape, Point p) {
  if (p.x < shape.left || p.x > shape.right || p.y < shape.top || p.y > shape.bottom) return false;
  const float cx = std::clamp(p.x, shape.left + shape.radius, shape.right - shape.radius);
  const float cy = std::clamp(p.y, shape.top + shape.radius, shape.bottom - shape.radius);
  const float dx = p.x - cx;
  const float dy = p.y - cy;
  return dx * dx + dy * dy <= shape.radius * shape.radius;
}

bool in_mark(Point p) {
  return std::any_of(std::begin(ICON_MARK), std::end(ICON_MARK),
                     [p](const IconShape& shape) { return inside(shape, p); });
}

std::string number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

std::string colour(const std::uint8_t (&rgb)[3]) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

std::string svg_rect(const IconShape& shape, const std::string& attributes) {
  return "<rect x=\"" + number(shape.left) + "\" y=\"" + number(shape.top) + "\" width=\"" +
         number(shape.right - shape.left) + "\" height=\"" + number(shape.bottom - shape.top) +
         "\" rx=\"" + number(shape.radius) + "\"" + attributes + "/>";
}

}  // namespace

IconPixels draw_icon(int size) {
  IconPixels image{size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0)};
  // Sample positions are computed in pixels and then scaled to the canvas, so
  // that at the canvas size the arithmetic is exactly the tray logo's.
  const float scale = static_cast<float>(ICON_CANVAS) / static_cast<float>(size);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      int square_hits = 0;
      int mark_hits = 0;
      for (int sy = 0; sy < SAMPLES; ++sy) {
        for (int sx = 0; sx < SAMPLES; ++sx) {
          const Point p{
              (static_cast<float>(column) + (static_cast<float>(sx) + 0.5f) / SAMPLES) * scale,
              (static_cast<float>(row) + (static_cast<float>(sy) + 0.5f) / SAMPLES) * scale};
          if (!inside(ICON_SQUARE, p)) continue;
          ++square_hits;
          if (in_mark(p)) ++mark_hits;
        }
      }
      // The pixel stays transparent black, and the division by square_hits below never sees zero.
      if (square_hits == 0) continue;
      std::uint8_t* pixel = &image.rgba[(static_cast<std::size_t>(row) * size + column) * 4];
      for (int channel = 0; channel < 3; ++channel) {
        // Averages over covered samples only, because alpha is straight and carries the coverage
        // itself. Adding half the divisor rounds to nearest: with 16 square hits and 4 mark hits,
        // red is (246 * 12 + 28 * 4 + 8) / 16 = 192.
        pixel[channel] =
            static_cast<std::uint8_t>((ICON_PAPER[channel] * (square_hits - mark_hits) +
                                       ICON_INK[channel] * mark_hits + square_hits / 2) /
                                      square_hits);
      }
      pixel[3] = static_cast<std::uint8_t>((255 * square_hits + SAMPLES * SAMPLES / 2) /
                                           (SAMPLES * SAMPLES));
    }
  }
  return image;
}

std::string icon_svg() {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(ICON_CANVAS) +
                    "\" height=\"" + number(ICON_CANVAS) + "\" viewBox=\"0 0 " +
                    number(ICON_CANVAS) + " " + number(ICON_CANVAS) + "\">\n";
  // The square comes first because later SVG elements paint over earlier ones.
  svg += "  " + svg_rect(ICON_SQUARE, " fill=\"" + colour(ICON_PAPER) + "\"") + "\n";
  svg += "  <g fill=\"" + colour(ICON_INK) + "\">\n";
  for (const IconShape& shape : ICON_MARK) svg += "    " + svg_rect(shape, "") + "\n";
  svg += "  </g>\n</svg>\n";
  return svg;
}

}  // namespace tolvi
