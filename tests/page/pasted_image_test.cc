#include "page/pasted_image.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

TEST(PastedImage, OnlyAPasteWithoutFileThatThePageLetThroughGetsThePicture) {
  struct Case {
    bool has_file;
    bool was_cancelled;
    bool wants_picture;
  };
  const Case cases[] = {
      {false, false, true},
      // WebKit delivered the picture (or another file) itself.
      {true, false, false},
      // The page took the paste for itself.
      {false, true, false},
      {true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "file " << c.has_file << " cancelled " << c.was_cancelled);
    EXPECT_EQ(
        c.wants_picture,
        wants_pasted_image({.id = 1, .has_file = c.has_file, .was_cancelled = c.was_cancelled}));
  }
}

TEST(PastedImage, PicturesOfAHundredMegapixelsAreRefused) {
  struct Case {
    int width;
    int height;
    PastedImageSize size;
  };
  const Case cases[] = {
      {1, 1, PastedImageSize::Fits},
      {3840, 2160, PastedImageSize::Fits},
      {9999, 10000, PastedImageSize::Fits},
      {10000, 10000, PastedImageSize::TooLarge},
      {100000000, 1, PastedImageSize::TooLarge},
      // Would overflow 32 bits.
      {65536, 65536, PastedImageSize::TooLarge},
      {0, 100, PastedImageSize::Empty},
      {100, -1, PastedImageSize::Empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    EXPECT_EQ(c.size, check_pasted_image(c.width, c.height));
  }
  EXPECT_EQ(
      "Pasted image of 10000x10000 pixels not passed to the page: the limit is 100 megapixels",
      pasted_image_refusal(10000, 10000));
}

TEST(PastedImage, ScriptHandsThePictureToItsPasteWithItsName) {
  EXPECT_EQ("Bildschirmfoto.png", pasted_image_name());
  EXPECT_EQ(R"(window.tolviPastedImage(7,"iVBORw0K+/==","Bild \"1\".png");)",
            pasted_image_script(7, "iVBORw0K+/==", "Bild \"1\".png"));
}

}  // namespace
}  // namespace tolvi
