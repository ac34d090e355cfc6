#include "tray/tray_image.h"

#include <algorithm>
#include <cmath>

namespace tolvi {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The colour of an assistant whose colour cannot be read: a mid grey that
/// shows on light and dark menus alike.
constexpr Rgb DEFAULT_GREY{150, 150, 150};
/// A near-black ring around the colour, so that a pale assistant colour
/// still has an edge on a light menu.
constexpr Rgb RIM{28, 27, 25};

// The mark's geometry in pixels, measured from the picture's centre: the
// colour fills the disc up to FILL_RADIUS, the rim runs from there to
// EDGE_RADIUS, and the alpha falls from 255 to 0 over the one pixel centred
// on EDGE_RADIUS, which smooths the edge without blurring it. What lies
// beyond stays transparent, so the 22-pixel mark keeps a margin inside the
// 32-pixel picture.
constexpr float CENTRE = BOT_ICON_SIZE / 2.0f;
constexpr float FILL_RADIUS = 9.5f;
constexpr float EDGE_RADIUS = 11.0f;

}  // namespace

Rgb parse_bot_color(std::string_view color) {
  if (color.size() != 7 || color[0] != '#') return DEFAULT_GREY;
  std::array<int, 6> digits{};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    digits[i] = hex_value(color[i + 1]);
    if (digits[i] < 0) return DEFAULT_GREY;
  }
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]);
  };
  return {byte(0), byte(2), byte(4)};
}

RgbaImage bot_icon(std::string_view color) {
  const Rgb fill = parse_bot_color(color);
  RgbaImage image{BOT_ICON_SIZE, BOT_ICON_SIZE, {}};
  image.pixels.reserve(BOT_ICON_SIZE * BOT_ICON_SIZE * 4);
  // Single precision throughout, so that the edge pixels come out the same
  // everywhere the mark is drawn.
  for (int row = 0; row < BOT_ICON_SIZE; ++row) {
    for (int column = 0; column < BOT_ICON_SIZE; ++column) {
      // Distances are measured to the pixel's centre.
      const float dy = static_cast<float>(row) + 0.5f - CENTRE;
      const float dx = static_cast<float>(column) + 0.5f - CENTRE;
      const float distance = std::sqrt(dx * dx + dy * dy);
      const Rgb& colour = distance > FILL_RADIUS ? RIM : fill;
      const float coverage = std::clamp(0.5f - (distance - EDGE_RADIUS), 0.0f, 1.0f);
      const float alpha = std::clamp(std::round(coverage * 255.0f), 0.0f, 255.0f);
      image.pixels.push_back(colour.red);
      image.pixels.push_back(colour.green);
      image.pixels.push_back(colour.blue);
      image.pixels.push_back(static_cast<std::uint8_t>(alpha));
    }
  }
  return image;
}

std::string tray_label(std::uint32_t badge) {
  if (badge == 0) return {};
  return std::to_string(badge);
}

}  // namespace tolvi
