#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

/// RGBA pixels, rows top to bottom, straight alpha.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  bool operator==(const RgbaImage&) const = default;
};

inline constexpr int BOT_ICON_SIZE = 32;

/// "#rrggbb" (either case) as bytes; anything else is the grey 150, 150, 150.
Rgb parse_bot_color(std::string_view color);

/// The assistant's mark for the tray menu: a disc of its colour inside a dark
/// rim that fades out at the edge, 32 x 32.
RgbaImage bot_icon(std::string_view color);

/// The unread number as the tray label: empty for 0, else decimal digits.
std::string tray_label(std::uint32_t badge);

}  // namespace tolvi
