// The tray logo, drawn in code so that the artwork is reviewable as source:
// a light rounded square on a transparent 6-pixel margin carrying a dark "t".
// Edges are smoothed by sampling each pixel on a 4 x 4 grid.

#include "tray/tray_logo.h"

#include <algorithm>

namespace tolvi {
namespace {

constexpr int SIZE = TRAY_LOGO_SIZE;
constexpr int SAMPLES = 4;
constexpr Rgb PAPER{246, 243, 236};
constexpr Rgb INK{28, 27, 25};

struct Point {
  float x;
  float y;
};

bool in_rounded_rect(Point p, float left, float top, float right, float bottom, float radius) {
  if (p.x < left || p.x > right || p.y < top || p.y > bottom) return false;
  const float cx = std::clamp(p.x, left + radius, right - radius);
  const float cy = std::clamp(p.y, top + radius, bottom - radius);
  const float dx = p.x - cx;
  const float dy = p.y - cy;
  return dx * dx + dy * dy <= radius * radius;
}

/// The square: 6 to 58 on both axes, corners of radius 12.
bool in_square(Point p) { return in_rounded_rect(p, 6, 6, 58, 58, 12); }

/// The "t": a stem with a rounded top, a crossbar, and a foot curving right.
bool in_mark(Point p) {
  const bool stem = in_rounded_rect(p, 26, 14, 34, 44, 4);
  const bool crossbar = in_rounded_rect(p, 19, 23, 44, 30, 3.5f);
  const bool foot = in_rounded_rect(p, 26, 38, 45, 46, 4);
  return stem || crossbar || foot;
}

RgbaImage draw() {
  RgbaImage image{SIZE, SIZE, std::vector<std::uint8_t>(SIZE * SIZE * 4, 0)};
  for (int row = 0; row < SIZE; ++row) {
    for (int column = 0; column < SIZE; ++column) {
      int square_hits = 0;
      int mark_hits = 0;
      for (int sy = 0; sy < SAMPLES; ++sy) {
        for (int sx = 0; sx < SAMPLES; ++sx) {
          const Point p{static_cast<float>(column) + (static_cast<float>(sx) + 0.5f) / SAMPLES,
                        static_cast<float>(row) + (static_cast<float>(sy) + 0.5f) / SAMPLES};
          if (!in_square(p)) continue;
          ++square_hits;
          if (in_mark(p)) ++mark_hits;
        }
      }
      if (square_hits == 0) continue;
      auto mix = [&](std::uint8_t paper, std::uint8_t ink) {
        return static_cast<std::uint8_t>(
            (paper * (square_hits - mark_hits) + ink * mark_hits + square_hits / 2) / square_hits);
      };
      std::uint8_t* pixel = &image.pixels[static_cast<std::size_t>((row * SIZE + column) * 4)];
      pixel[0] = mix(PAPER.red, INK.red);
      pixel[1] = mix(PAPER.green, INK.green);
      pixel[2] = mix(PAPER.blue, INK.blue);
      pixel[3] = static_cast<std::uint8_t>((255 * square_hits + SAMPLES * SAMPLES / 2) /
                                           (SAMPLES * SAMPLES));
    }
  }
  return image;
}

}  // namespace

const RgbaImage& tray_logo() {
  static const RgbaImage logo = draw();
  return logo;
}

}  // namespace tolvi
