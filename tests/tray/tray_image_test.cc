/*
 * Pins the drawn tray images and the small conversions beside them to exact values. The image
 * tests read single pixels through pixel_at, which checks no bounds, so the tests that loop over
 * an image assert its size first. The bot icon is compared by exact counts and samples, the logo
 * only by its margin, a few edge pixels and the brightness of paper and ink.
 */
#include "tray/tray_image.h"

#include <gtest/gtest.h>

#include "tray/tray_logo.h"

namespace tolvi {
namespace {

// The channels are ints so that comparisons and failure texts deal in numbers, not characters.
struct Pixel {
  int red, green, blue, alpha;
  bool operator==(const Pixel&) const = default;
};

Pixel pixel_at(const RgbaImage& image, int row, int column) {
  // Pixels lie row by row with four bytes each. In a 32 wide image, row 15 and column 6 start at
  // byte (15 * 32 + 6) * 4 = 1944.
  const auto* p = &image.pixels[static_cast<std::size_t>((row * image.width + column) * 4)];
  return {p[0], p[1], p[2], p[3]};
}

// GoogleTest finds this by argument-dependent lookup and uses it when an EXPECT_EQ on pixels
// fails.
void PrintTo(const Pixel& p, std::ostream* os) {
  *os << "(" << p.red << ", " << p.green << ", " << p.blue << ", " << p.alpha << ")";
}

TEST(ParseBotColor, ReadsSixHexDigitsAndFallsBackToGrey) {
  struct Case {
    std::string color;
    Rgb rgb;
  };
  const Rgb grey{150, 150, 150};
  // In "#0a1B2c" the pairs 0a, 1B and 2c are 10, 27 and 44. Several of the rejected strings are
  // seven bytes long like a valid colour, so length alone cannot decide; the one with \xc3\xa9
  // reaches seven because that character takes two bytes.
  const Case cases[] = {
      {"#ff0000", {255, 0, 0}},
      {"#FF0000", {255, 0, 0}},
      {"#0a1B2c", {10, 27, 44}},
      {"#000000", {0, 0, 0}},
      {"#ffffff", {255, 255, 255}},
      {"red", grey},
      {"#f00", grey},
      {"#ff00000", grey},
      {"", grey},
      {"ff0000", grey},
      {"#ff00g0", grey},
      {"#ff 000", grey},
      {"#\xc3\xa9"
       "0000",
       grey},
      {"#-f0000", grey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(c.rgb, parse_bot_color(c.color));
  }
}

TEST(BotIcon, PixelCountsOfTheDiscAndRim) {
  const RgbaImage image = bot_icon("#ff0000");
  ASSERT_EQ(32, image.width);
  ASSERT_EQ(32, image.height);
  ASSERT_EQ(4096u, image.pixels.size());
  // The four counters split the image completely: 276 + 56 + 76 + 616 = 1024 = 32 * 32.
  int fill = 0, opaque_rim = 0, partial_rim = 0, transparent = 0;
  for (int row = 0; row < 32; ++row) {
    for (int column = 0; column < 32; ++column) {
      const Pixel p = pixel_at(image, row, column);
      const bool is_fill = p.red == 255 && p.green == 0 && p.blue == 0;
      if (p.alpha == 0) {
        ++transparent;
        // A transparent pixel must not carry the fill colour either, and below, fill is accepted
        // only at full alpha.
        EXPECT_FALSE(is_fill);
      } else if (is_fill) {
        ++fill;
        EXPECT_EQ(255, p.alpha);
      } else if (p.alpha == 255) {
        ++opaque_rim;
      } else {
        ++partial_rim;
      }
    }
  }
  EXPECT_EQ(276, fill);
  EXPECT_EQ(56, opaque_rim);
  EXPECT_EQ(76, partial_rim);
  EXPECT_EQ(616, transparent);
}

TEST(BotIcon, SamplePixels) {
  struct Case {
    int row, column;
    Pixel pixel;
  };
  // The disc is centred between pixels 15 and 16, so columns 5 and 26 mirror each other, as do 4
  // and 27. Clear pixels still hold the rim's colour with alpha 0.
  const Case cases[] = {
      {15, 15, {255, 0, 0, 255}}, {16, 16, {255, 0, 0, 255}},  {15, 6, {28, 27, 25, 255}},
      {15, 5, {28, 27, 25, 252}}, {15, 26, {28, 27, 25, 252}}, {15, 4, {28, 27, 25, 0}},
      {15, 27, {28, 27, 25, 0}},  {0, 0, {28, 27, 25, 0}},     {31, 31, {28, 27, 25, 0}},
  };
  const RgbaImage image = bot_icon("#ff0000");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
    EXPECT_EQ(c.pixel, pixel_at(image, c.row, c.column));
  }
}

TEST(BotIcon, CaseAndInvalidColours) {
  EXPECT_EQ(bot_icon("#ff0000"), bot_icon("#FF0000"));
  // Hexadecimal 96 is 150, so this is the fallback grey spelled out.
  EXPECT_EQ(bot_icon("#969696"), bot_icon("red"));
  EXPECT_EQ((Pixel{150, 150, 150, 255}), pixel_at(bot_icon(""), 16, 16));
}

TEST(TrayLabel, EmptyForZeroElseDecimal) {
  EXPECT_EQ("", tray_label(0));
  EXPECT_EQ("1", tray_label(1));
  EXPECT_EQ("7", tray_label(7));
  EXPECT_EQ("42", tray_label(42));
  EXPECT_EQ("4294967295", tray_label(4294967295u));
}

TEST(TrayLogo, LightSquareOnATransparentMarginWithADarkMark) {
  const RgbaImage& logo = tray_logo();
  ASSERT_EQ(64, logo.width);
  ASSERT_EQ(64, logo.height);
  ASSERT_EQ(16384u, logo.pixels.size());
  // Margins of six pixels on each side leave the square rows and columns 6 to 57.
  for (int i = 0; i < 64; ++i) {
    for (int m = 0; m < 6; ++m) {
      EXPECT_EQ(0, pixel_at(logo, m, i).alpha);
      EXPECT_EQ(0, pixel_at(logo, 63 - m, i).alpha);
      EXPECT_EQ(0, pixel_at(logo, i, m).alpha);
      EXPECT_EQ(0, pixel_at(logo, i, 63 - m).alpha);
    }
  }
  // Rounded corners: the square's corner pixel is clear, its edge midpoints opaque.
  EXPECT_EQ(0, pixel_at(logo, 6, 6).alpha);
  EXPECT_EQ(255, pixel_at(logo, 6, 32).alpha);
  EXPECT_EQ(255, pixel_at(logo, 32, 57).alpha);
  const Pixel paper = pixel_at(logo, 10, 32);
  EXPECT_GT(paper.red + paper.green + paper.blue, 600);
  const Pixel ink = pixel_at(logo, 26, 30);
  EXPECT_LT(ink.red + ink.green + ink.blue, 100);
  EXPECT_EQ(255, ink.alpha);
}

}  // namespace
}  // namespace tolvi
