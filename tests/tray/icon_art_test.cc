/*
 * Checks the drawn icon in three ways: byte for byte against the tray logo, by colour at chosen
 * points and in the margin at several sizes, and against the SVG version as rasterised by
 * gdk-pixbuf. The pixel checks read the drawn icon through pixel_at, which relies on tightly
 * packed RGBA rows.
 */
#include "tray/icon_art.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "tray/tray_logo.h"

namespace tolvi {
namespace {

struct Pixel {
  int red, green, blue, alpha;
  bool operator==(const Pixel&) const = default;
};

// GoogleTest finds this overload through the namespace of Pixel and uses it to show both colours
// when an EXPECT_EQ fails.
void PrintTo(const Pixel& p, std::ostream* os) {
  *os << "(" << p.red << ", " << p.green << ", " << p.blue << ", " << p.alpha << ")";
}

Pixel pixel_at(const IconPixels& icon, int row, int column) {
  // Rows follow each other without padding, four bytes to a pixel: in an icon of size 64, row 2,
  // column 3 starts at byte (2 * 64 + 3) * 4 = 524.
  const auto* p = &icon.rgba[(static_cast<std::size_t>(row) * icon.size + column) * 4];
  return {p[0], p[1], p[2], p[3]};
}

const Pixel PAPER{ICON_PAPER[0], ICON_PAPER[1], ICON_PAPER[2], 255};
const Pixel INK{ICON_INK[0], ICON_INK[1], ICON_INK[2], 255};
// Comparing with this requires the colour bytes to be zero as well, not just the alpha.
const Pixel CLEAR{0, 0, 0, 0};

TEST(IconArt, IsTheTrayLogoAtSixtyFourPixels) {
  const RgbaImage& logo = tray_logo();
  const IconPixels icon = draw_icon(ICON_CANVAS);
  ASSERT_EQ(logo.width, icon.size);
  ASSERT_EQ(logo.height, icon.size);
  // Byte for byte: the launcher, notifications and the tray show one mark.
  EXPECT_EQ(logo.pixels, icon.rgba);
}

TEST(IconArt, ScalesTheDesignToEachThemeSize) {
  // Points in canvas units, each well inside one region of the design, so
  // that they hold at every size.
  struct Probe {
    const char* where;
    float x, y;
    Pixel expected;
  };
  const Probe probes[] = {
      {"top left corner of the margin", 1, 1, CLEAR},
      {"margin right of the square", 61, 32, CLEAR},
      {"margin below the square", 32, 61, CLEAR},
      {"rounded corner of the square", 7, 7, CLEAR},
      {"paper left of the stem", 12, 32, PAPER},
      {"paper above the crossbar's right arm", 40, 18, PAPER},
      {"paper below the foot", 36, 52, PAPER},
      {"stem", 30, 34, INK},
      {"crossbar's left arm", 21, 26.5f, INK},
      {"foot's right end", 42, 42, INK},
  };
  for (int size : {64, 128, 256}) {
    SCOPED_TRACE(size);
    const IconPixels icon = draw_icon(size);
    ASSERT_EQ(size, icon.size);
    ASSERT_EQ(static_cast<std::size_t>(size) * size * 4, icon.rgba.size());
    const float scale = static_cast<float>(size) / ICON_CANVAS;
    for (const Probe& probe : probes) {
      SCOPED_TRACE(probe.where);
      // y picks the row and x the column. At twice the canvas size, the point (21, 26.5) becomes
      // column 42, row 53.
      EXPECT_EQ(probe.expected, pixel_at(icon, static_cast<int>(probe.y * scale),
                                         static_cast<int>(probe.x * scale)));
    }
  }
}

TEST(IconArt, KeepsTheMarginTransparentAtEverySize) {
  for (int size : {64, 128, 256}) {
    SCOPED_TRACE(size);
    const IconPixels icon = draw_icon(size);
    // The margin is 6 canvas units wide and grows in proportion to the size.
    const int margin = 6 * size / ICON_CANVAS;
    int opaque_in_margin = 0;
    int opaque_inside = 0;
    for (int row = 0; row < size; ++row) {
      for (int column = 0; column < size; ++column) {
        const bool in_margin =
            row < margin || column < margin || row >= size - margin || column >= size - margin;
        const int alpha = pixel_at(icon, row, column).alpha;
        // Even a faintly covered pixel counts against the margin, while inside it only full
        // opacity counts. Smoothed edge pixels within the square therefore add to neither number.
        if (in_margin && alpha != 0) ++opaque_in_margin;
        if (!in_margin && alpha == 255) ++opaque_inside;
      }
    }
    EXPECT_EQ(0, opaque_in_margin);
    // The rounded square covers most of what lies inside the margin.
    const int inner = (size - 2 * margin) * (size - 2 * margin);
    // With a margin of 6 at size 64, inner is 52 * 52 = 2704, so more than 2433 pixels must be
    // opaque. The remaining tenth leaves room for the rounded corners and their smoothing.
    EXPECT_GT(opaque_inside, inner * 9 / 10);
  }
}

/// The scalable icon, rasterised by gdk-pixbuf's SVG loader, matches the
/// drawn one up to the two renderers' different edge smoothing.
TEST(IconArt, ScalableIconDrawsTheSameDesign) {
  const std::string path = ::testing::TempDir() + "tolvi-icon-art-test.svg";
  {
    // The inner scope closes the stream before gdk-pixbuf opens the file; the checked flush turns
    // a failed write into a test failure here.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << icon_svg();
    ASSERT_TRUE(out.flush());
  }
  for (int size : {64, 256}) {
    SCOPED_TRACE(size);
    GError* error = nullptr;
    std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(
        gdk_pixbuf_new_from_file_at_size(path.c_str(), size, size, &error), g_object_unref);
    ASSERT_NE(nullptr, pixbuf) << (error ? error->message : "no error");
    ASSERT_EQ(size, gdk_pixbuf_get_width(pixbuf.get()));
    ASSERT_EQ(size, gdk_pixbuf_get_height(pixbuf.get()));
    // The loop below steps four bytes per pixel, which is right only with an alpha channel;
    // without one, gdk-pixbuf stores three.
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get()));
    const IconPixels drawn = draw_icon(size);
    const guchar* svg_pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    // Compared as premultiplied colour, so a transparent pixel's colour does
    // not count; an edge pixel may differ somewhat, a shape may not.
    long total_difference = 0;
    int far_off = 0;
    for (int row = 0; row < size; ++row) {
      for (int column = 0; column < size; ++column) {
        const Pixel a = pixel_at(drawn, row, column);
        // Rows are stepped by the stride, as gdk-pixbuf may pad them beyond size * 4 bytes.
        const guchar* b = svg_pixels + row * stride + column * 4;
        // A red of 200 at alpha 128 becomes 200 * 128 / 255 = 100, and any colour at alpha 0
        // becomes 0.
        const int pa[4] = {a.red * a.alpha / 255, a.green * a.alpha / 255, a.blue * a.alpha / 255,
                           a.alpha};
        const int pb[4] = {b[0] * b[3] / 255, b[1] * b[3] / 255, b[2] * b[3] / 255, b[3]};
        int worst = 0;
        for (int channel = 0; channel < 4; ++channel) {
          const int difference = std::abs(pa[channel] - pb[channel]);
          total_difference += difference;
          worst = std::max(worst, difference);
        }
        // A pixel is far off when a single channel differs by more than about half its range.
        if (worst > 128) ++far_off;
      }
    }
    const double mean = static_cast<double>(total_difference) / (size * size * 4);
    std::printf("scalable icon at %d px: mean channel difference %.3f, %d pixels far off\n", size,
                mean, far_off);
    // The two limits complement each other: the mean catches a slight shift across the whole
    // picture, the count a small misplaced shape that the mean would hide. The count may reach 4
    // at 64 px and 16 at 256 px, growing with the side length, as edges do, and not with the area.
    EXPECT_LT(mean, 2.0);
    EXPECT_LE(far_off, size / 16);
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tolvi
