/*
 * Checks the steps of pasting a picture or text, each without a real clipboard.
 * choose_paste_source and pick_image_target choose from the offered types, check_pasted_bytes
 * bounds the data, read_picture_header finds format and size from the first bytes, and
 * check_pasted_image bounds the pixels. The script builders then turn the result into calls for
 * the page, and the refusal functions word the message for a picture over a limit.
 */
#include "page/pasted_image.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvi {
namespace {

using namespace std::string_literals;

/// A PNG's first 24 bytes: signature, IHDR's length and type, width, height.
std::string png_start(std::string width, std::string height) {
  // The s suffix keeps the NUL bytes, where a bare literal would end at the first one. Width and
  // height are four bytes each with the highest first, so \0\0\x4e\x20 is 0x4e20, or 20000.
  return "\x89PNG\r\n\x1a\n"s + "\0\0\0\x0dIHDR"s + width + height;
}

// The cases hold little more than headers, so a reader that needed the picture data would fail
// them. Data that is cut short, of another format or without a usable size gives no header.
TEST(PastedImage, HeaderSaysFormatAndSizeWithoutDecoding) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<PictureHeader> header;
  };
  // The two bytes after the marker are the length, 16, which counts itself but not the marker. A
  // reader that steps 16 bytes from there lands on the next marker.
  const std::string jfif_segment = "\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0"s;
  // Byte order and field order differ by format. JPEG has the highest byte first and the height
  // before the width: \x10\xe0\x1e\x00 is 4320 high and 7680 wide. GIF and BMP have the lowest
  // byte first: \x20\x03 is 0x0320, or 800. A BMP height may be negative for rows from the top
  // down, so \x20\xfe\xff\xff is -480 and read as 480, but a negative width is refused.
  const Case cases[] = {
      {"png", png_start("\0\0\x4e\x20"s, "\0\0\x4e\x20"s) + "\x08\x00\x00\x00\x00"s,
       PictureHeader{PictureFormat::Png, 20000, 20000}},
      {"png of 2^32-1", png_start("\xff\xff\xff\xff"s, "\0\0\0\x01"s),
       PictureHeader{PictureFormat::Png, 0xFFFFFFFF, 1}},
      {"png cut short", png_start("\0\0\x4e\x20"s, "\0\0\x4e"s), std::nullopt},
      {"png whose first chunk is not IHDR",
       "\x89PNG\r\n\x1a\n"s + "\0\0\0\x0dtEXt"s + "\0\0\0\x01\0\0\0\x01"s, std::nullopt},
      {"jpeg after an APP0 segment",
       "\xff\xd8"s + jfif_segment + "\xff\xc0\0\x11\x08\x10\xe0\x1e\x00\x03"s,
       PictureHeader{PictureFormat::Jpeg, 7680, 4320}},
      {"progressive jpeg with fill bytes", "\xff\xd8\xff\xff\xc2\0\x11\x08\0\x10\0\x20\x03"s,
       PictureHeader{PictureFormat::Jpeg, 32, 16}},
      // DHT is not a frame, though its marker is among them.
      {"jpeg whose tables come first", "\xff\xd8\xff\xc4\0\x04\0\0\xff\xc1\0\x0b\x08\0\x02\0\x03"s,
       PictureHeader{PictureFormat::Jpeg, 3, 2}},
      {"jpeg whose data starts before its frame", "\xff\xd8\xff\xda\0\x08"s, std::nullopt},
      {"jpeg segment running past the end", "\xff\xd8"s + jfif_segment.substr(0, 8), std::nullopt},
      {"jpeg with garbage between segments", "\xff\xd8\x00\xff\xc0\0\x11\x08\0\x10\0\x20"s,
       std::nullopt},
      {"gif", "GIF89a\x20\x03\x58\x02\xf7\0\0"s, PictureHeader{PictureFormat::Gif, 800, 600}},
      {"gif cut short", "GIF87a\x20\x03\x58"s, std::nullopt},
      {"bmp", "BM"s + std::string(12, '\0') + "\x28\0\0\0\x80\x02\0\0\xe0\x01\0\0"s,
       PictureHeader{PictureFormat::Bmp, 640, 480}},
      {"bmp from the top down",
       "BM"s + std::string(12, '\0') + "\x28\0\0\0\x80\x02\0\0\x20\xfe\xff\xff"s,
       PictureHeader{PictureFormat::Bmp, 640, 480}},
      {"bmp of negative width",
       "BM"s + std::string(12, '\0') + "\x28\0\0\0\x80\xfd\xff\xff\xe0\x01\0\0"s, std::nullopt},
      {"bmp with an OS/2 header", "BM"s + std::string(12, '\0') + "\x0c\0\0\0\x10\0\x08\0\x01\0"s,
       PictureHeader{PictureFormat::Bmp, 16, 8}},
      {"empty", "", std::nullopt},
      {"text", "Grüße aus der Ablage", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.header, read_picture_header(c.bytes));
  }
}

// The kind of picture decides, not its place in the list: PNG wins from behind JPEG, and JPEG from
// behind GIF.
TEST(PastedImage, PngIsTakenBeforeOtherPictureTypesAndTextIsNot) {
  struct Case {
    std::vector<std::string> targets;
    // The type as it was offered, in its own spelling, though capitals do not matter for the
    // match. Empty when no type will do.
    std::string picked;
  };
  const Case cases[] = {
      // What a screenshot tool built on GTK offers.
      {{"TARGETS", "image/bmp", "image/jpeg", "image/png", "image/tiff"}, "image/png"},
      {{"image/x-bmp", "image/gif", "image/jpeg"}, "image/jpeg"},
      {{"IMAGE/PNG"}, "IMAGE/PNG"},
      {{"image/x-bmp"}, "image/x-bmp"},
      // Formats whose size cannot be read first are not taken.
      {{"image/tiff", "image/webp", "image/svg+xml"}, ""},
      {{"UTF8_STRING", "text/plain;charset=utf-8", "text/html"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.targets.size() << " targets, " << c.picked);
    EXPECT_EQ(c.picked, pick_image_target(c.targets));
  }
}

// Any of the text types wins over a picture, before or after it in the list. The target is filled
// for a picture alone; for text and for nothing it stays empty.
TEST(PastedImage, TextGoesBeforeAPictureThatComesWithIt) {
  struct Case {
    std::vector<std::string> targets;
    PasteChoice choice;
  };
  const Case cases[] = {
      {{"TARGETS", "TIMESTAMP", "image/png", "image/bmp"}, {PasteSource::Picture, "image/png"}},
      {{"image/jpeg"}, {PasteSource::Picture, "image/jpeg"}},
      // A text and a picture of it: WebKit hid the text.
      {{"UTF8_STRING", "image/png"}, {PasteSource::Text, ""}},
      {{"image/png", "text/plain;charset=utf-8"}, {PasteSource::Text, ""}},
      {{"STRING", "image/png"}, {PasteSource::Text, ""}},
      {{"TEXT", "COMPOUND_TEXT"}, {PasteSource::Text, ""}},
      {{"TARGETS", "application/x-color"}, {PasteSource::Nothing, ""}},
      {{"image/webp"}, {PasteSource::Nothing, ""}},
      {{}, {PasteSource::Nothing, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.targets.size() << " targets, " << c.choice.target);
    EXPECT_EQ(c.choice, choose_paste_source(c.targets));
  }
}

// The limit itself is already too large: 9999 by 10000 is 99,990,000 pixels and fits, 10000 by
// 10000 is exactly 100,000,000 and does not. A side of zero or less makes the picture empty.
TEST(PastedImage, PicturesOfAHundredMegapixelsAreRefused) {
  struct Case {
    std::int64_t width;
    std::int64_t height;
    PastedImageSize size;
  };
  // The product must not be trusted to fit its type. 65536 times 65536 is 2^32, which 32 bits
  // would cut to 0, and the square of 0xFFFFFFFF is above the largest signed 64-bit number, so the
  // check has to work without that plain product.
  const Case cases[] = {
      {1, 1, PastedImageSize::Fits},
      {3840, 2160, PastedImageSize::Fits},
      {9999, 10000, PastedImageSize::Fits},
      {10000, 10000, PastedImageSize::TooLarge},
      {100000000, 1, PastedImageSize::TooLarge},
      // Would overflow 32 bits.
      {65536, 65536, PastedImageSize::TooLarge},
      // As a header may declare: would overflow 64 bits.
      {0xFFFFFFFF, 0xFFFFFFFF, PastedImageSize::TooLarge},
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

// Unlike the pixel limit, this one may be reached: 64 MiB exactly fits, and one byte more is too
// large.
TEST(PastedImage, PictureBytesAreBoundedBeforeTheirHeaderIsRead) {
  struct Case {
    std::uint64_t size;
    PastedImageSize verdict;
  };
  const Case cases[] = {
      {0, PastedImageSize::Empty},
      {1, PastedImageSize::Fits},
      {64ull * 1024 * 1024, PastedImageSize::Fits},
      {64ull * 1024 * 1024 + 1, PastedImageSize::TooLarge},
      {UINT64_MAX, PastedImageSize::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(c.verdict, check_pasted_bytes(c.size));
  }
  // The size is rounded up to whole MiB, so one byte over the limit reads as 65 and not as a
  // puzzling 64 of 64.
  EXPECT_EQ("Pasted image of 65 MiB not passed to the page: the limit is 64 MiB",
            pasted_bytes_refusal(64ull * 1024 * 1024 + 1));
}

// The parts come first and in order, and the call with the name comes last, all with the same
// number, 7. The piece size is rounded down to a multiple of four, but not below one group: 6 cuts
// twelve characters into three pieces of 4, and 0 still gives the one piece iVBO.
TEST(PastedImage, ScriptsHandThePictureToItsPasteInPiecesThenWithItsName) {
  EXPECT_EQ("Bildschirmfoto.png", pasted_image_name());
  struct Case {
    const char* base64;
    std::size_t piece_chars;
    std::vector<std::string> scripts;
  };
  const Case cases[] = {
      {"iVBORw0K+/==",
       1024,
       {R"(window.tolviPastedPart(7,"iVBORw0K+/==");)",
        R"(window.tolviPastedImage(7,"Bild \"1\".png");)"}},
      // Pieces of whole groups of four characters: each decodes alone.
      {"iVBORw0K+/==",
       6,
       {R"(window.tolviPastedPart(7,"iVBO");)", R"(window.tolviPastedPart(7,"Rw0K");)",
        R"(window.tolviPastedPart(7,"+/==");)", R"(window.tolviPastedImage(7,"Bild \"1\".png");)"}},
      {"iVBORw0K",
       8,
       {R"(window.tolviPastedPart(7,"iVBORw0K");)",
        R"(window.tolviPastedImage(7,"Bild \"1\".png");)"}},
      {"iVBO",
       0,
       {R"(window.tolviPastedPart(7,"iVBO");)", R"(window.tolviPastedImage(7,"Bild \"1\".png");)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base64 << " in pieces of " << c.piece_chars);
    // The name has quotes in it, which must arrive escaped in the script.
    EXPECT_EQ(c.scripts, pasted_image_scripts(7, c.base64, "Bild \"1\".png", c.piece_chars));
  }
  // An empty paste uses the same closing call as a picture, with an empty name and no parts before
  // it.
  EXPECT_EQ(R"(window.tolviPastedImage(7,"");)", pasted_nothing_script(7));
  // The expected text is a raw string, so its \n is a backslash and a letter: the line end must be
  // escaped, while the umlauts stay as they are.
  EXPECT_EQ(R"(window.tolviPastedText(7,"Grüße\n\"aus\" der Ablage");)",
            pasted_text_script(7, "Grüße\n\"aus\" der Ablage"));
}

}  // namespace
}  // namespace tolvi
