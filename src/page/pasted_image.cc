/*
 * Judges clipboard content by its type, header and size, and builds the scripts and refusal lines
 * that answer a paste. The functions keep no state. The paste code calls them in stages:
 * choose_paste_source on the offered types, check_pasted_bytes on what arrives, for a picture then
 * read_picture_header and check_pasted_image, and last the script builders. The header readers
 * test the length before they index, because the byte helpers check no bounds. The scripts of one
 * picture share its id and must run in the order returned.
 */
#include "page/pasted_image.h"

#include <algorithm>
#include <array>

#include "base/json_string.h"
#include "base/text.h"
#include "base/translate.h"

namespace tolvi {
namespace {

std::uint32_t byte_at(std::string_view bytes, std::size_t at) {
  // Through unsigned char, because a plain char may be signed: 0xFF would widen to 0xFFFFFFFF and
  // drown the bytes it is combined with.
  return static_cast<unsigned char>(bytes[at]);
}

std::uint32_t big_endian_32(std::string_view bytes, std::size_t at) {
  return byte_at(bytes, at) << 24 | byte_at(bytes, at + 1) << 16 | byte_at(bytes, at + 2) << 8 |
         byte_at(bytes, at + 3);
}

std::uint32_t big_endian_16(std::string_view bytes, std::size_t at) {
  return byte_at(bytes, at) << 8 | byte_at(bytes, at + 1);
}

std::uint32_t little_endian_16(std::string_view bytes, std::size_t at) {
  return byte_at(bytes, at) | byte_at(bytes, at + 1) << 8;
}

std::uint32_t little_endian_32(std::string_view bytes, std::size_t at) {
  return little_endian_16(bytes, at) | little_endian_16(bytes, at + 2) << 16;
}

std::optional<PictureHeader> png_header(std::string_view bytes) {
  // The signature, then the first chunk, which must be IHDR: its length,
  // its type, then width and height.
  constexpr std::string_view SIGNATURE("\x89PNG\r\n\x1a\n", 8);
  // The length test must come first: substr throws when the bytes end before offset 12. The height
  // ends at 24: 8 bytes of signature, 4 of length, 4 of type, then 4 for each side.
  if (bytes.size() < 24 || !bytes.starts_with(SIGNATURE) || bytes.substr(12, 4) != "IHDR")
    return std::nullopt;
  return PictureHeader{PictureFormat::Png, big_endian_32(bytes, 16), big_endian_32(bytes, 20)};
}

std::optional<PictureHeader> gif_header(std::string_view bytes) {
  if (bytes.size() < 10 || !(bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")))
    return std::nullopt;
  // Low byte first: the bytes 40 01 (hex) give 0x0140, a width of 320.
  return PictureHeader{PictureFormat::Gif, little_endian_16(bytes, 6), little_endian_16(bytes, 8)};
}

std::optional<PictureHeader> bmp_header(std::string_view bytes) {
  if (bytes.size() < 18 || !bytes.starts_with("BM")) return std::nullopt;
  // The info header follows the 14-byte file header and starts with its own size, which tells the
  // layout: 12 means 16-bit sides, 40 or more signed 32-bit ones. A 12 with fewer than 22 bytes
  // falls through to the test against 40 and is refused there.
  const std::uint32_t info_size = little_endian_32(bytes, 14);
  if (info_size == 12 && bytes.size() >= 22) {
    return PictureHeader{PictureFormat::Bmp, little_endian_16(bytes, 18),
                         little_endian_16(bytes, 20)};
  }
  if (info_size < 40 || bytes.size() < 26) return std::nullopt;
  // Signed: a negative height means rows from the top; a negative width
  // means nothing.
  const auto width = static_cast<std::int32_t>(little_endian_32(bytes, 18));
  const auto height = static_cast<std::int32_t>(little_endian_32(bytes, 22));
  // INT32_MIN has no positive counterpart, so negating it below would overflow. A height of -480
  // becomes 480.
  if (width < 0 || height == INT32_MIN) return std::nullopt;
  return PictureHeader{PictureFormat::Bmp, static_cast<std::uint32_t>(width),
                       static_cast<std::uint32_t>(height < 0 ? -height : height)};
}

bool is_start_of_frame(std::uint32_t marker) {
  // SOF0 to SOF15, except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<PictureHeader> jpeg_header(std::string_view bytes) {
  if (bytes.size() < 4 || byte_at(bytes, 0) != 0xFF || byte_at(bytes, 1) != 0xD8)
    return std::nullopt;
  std::size_t at = 2;
  while (at + 1 < bytes.size()) {
    if (byte_at(bytes, at) != 0xFF) return std::nullopt;
    const std::uint32_t marker = byte_at(bytes, at + 1);
    at += 2;
    // Fill bytes, and markers without a segment.
    if (marker == 0xFF) {
      // One step back makes the second 0xFF the start of the next marker: after FF FF C0 the next
      // turn reads FF C0.
      --at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    // The image's data or end before its frame: no size.
    if (marker == 0xD9 || marker == 0xDA || at + 2 > bytes.size()) return std::nullopt;
    const std::uint32_t length = big_endian_16(bytes, at);
    // The length counts its own two bytes, so a smaller one is malformed.
    if (length < 2) return std::nullopt;
    if (is_start_of_frame(marker)) {
      if (length < 7 || at + 7 > bytes.size()) return std::nullopt;
      // After the length (2 bytes) and the precision (1) the height comes before the width, hence
      // the larger offset first.
      return PictureHeader{PictureFormat::Jpeg, big_endian_16(bytes, at + 5),
                           big_endian_16(bytes, at + 3)};
    }
    // A length of 16 at offset 4 leads to the next marker at 20. At least 2 is added, so the loop
    // ends; a jump past the end yields no header.
    at += length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureHeader> read_picture_header(std::string_view bytes) {
  // The four signatures start with different bytes, so at most one reader accepts and the order
  // cannot change the result.
  if (auto header = png_header(bytes)) return header;
  if (auto header = jpeg_header(bytes)) return header;
  if (auto header = gif_header(bytes)) return header;
  return bmp_header(bytes);
}

std::string pick_image_target(const std::vector<std::string>& targets) {
  static constexpr std::array<std::string_view, 5> PREFERRED = {
      "image/png", "image/jpeg", "image/gif", "image/bmp", "image/x-bmp"};
  // The preference drives the outer loop, so the owner's order does not matter. The match ignores
  // case but returns the owner's spelling, which the caller asks the clipboard for: "image/bmp",
  // "IMAGE/PNG" gives "IMAGE/PNG".
  for (const std::string_view wanted : PREFERRED) {
    const auto found = std::find_if(targets.begin(), targets.end(), [&](const std::string& target) {
      return ascii_lower(target) == wanted;
    });
    if (found != targets.end()) return *found;
  }
  return "";
}

PasteChoice choose_paste_source(const std::vector<std::string>& targets) {
  const bool has_text = std::any_of(targets.begin(), targets.end(), [](const std::string& target) {
    const std::string type = ascii_lower(target);
    return type == "utf8_string" || type == "string" || type == "text" || type == "compound_text" ||
           type.starts_with("text/");
  });
  if (has_text) return {PasteSource::Text, ""};
  std::string picture = pick_image_target(targets);
  if (picture.empty()) return {PasteSource::Nothing, ""};
  return {PasteSource::Picture, std::move(picture)};
}

PastedImageSize check_pasted_image(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return PastedImageSize::Empty;
  // Each side alone must fit before the product can be taken.
  const auto limit = static_cast<std::int64_t>(MAX_PASTED_IMAGE_PIXELS);
  // With both sides below 100,000,000 the product stays below 10^16, well inside 64 signed bits.
  if (width >= limit || height >= limit) return PastedImageSize::TooLarge;
  return static_cast<std::uint64_t>(width * height) < MAX_PASTED_IMAGE_PIXELS
             ? PastedImageSize::Fits
             : PastedImageSize::TooLarge;
}

PastedImageSize check_pasted_bytes(std::uint64_t size) {
  if (size == 0) return PastedImageSize::Empty;
  return size <= MAX_PASTED_IMAGE_BYTES ? PastedImageSize::Fits : PastedImageSize::TooLarge;
}

std::string pasted_image_refusal(std::int64_t width, std::int64_t height) {
  return "Pasted image of " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels not passed to the page: the limit is " +
         std::to_string(MAX_PASTED_IMAGE_PIXELS / 1'000'000) + " megapixels";
}

std::string pasted_bytes_refusal(std::uint64_t size) {
  constexpr std::uint64_t MIB = 1024 * 1024;
  // Rounded up, so that one byte over the limit reads as 65 MiB and not as the permitted 64.
  return "Pasted image of " + std::to_string(size / MIB + (size % MIB != 0 ? 1 : 0)) +
         " MiB not passed to the page: the limit is " +
         std::to_string(MAX_PASTED_IMAGE_BYTES / MIB) + " MiB";
}

std::string pasted_image_name() {
  // TRANSLATORS: the file name a pasted picture gets.
  return tr("Bildschirmfoto.png");
}

// Four base64 characters carry three whole bytes; a cut inside a group would split a byte between
// two scripts.
static_assert(PASTED_IMAGE_PIECE_CHARS % 4 == 0, "a piece of base64 must decode alone");

std::vector<std::string> pasted_image_scripts(std::uint64_t id, std::string_view png_base64,
                                              std::string_view name, std::size_t piece_chars) {
  const std::string number = std::to_string(id);
  // Rounded down to whole groups of four, and never none.
  piece_chars = std::max<std::size_t>(4, piece_chars / 4 * 4);
  std::vector<std::string> scripts;
  // Twelve characters with piece_chars 10, rounded to 8, give pieces of 8 and 4 and then the
  // completing script. The minimum of 4 keeps the step above zero, without which the loop would
  // not end.
  for (std::size_t at = 0; at < png_base64.size(); at += piece_chars) {
    scripts.push_back("window.tolviPastedPart(" + number + "," +
                      json_string(png_base64.substr(at, piece_chars)) + ");");
  }
  scripts.push_back("window.tolviPastedImage(" + number + "," + json_string(name) + ");");
  return scripts;
}

std::string pasted_text_script(std::uint64_t id, std::string_view text) {
  return "window.tolviPastedText(" + std::to_string(id) + "," + json_string(text) + ");";
}

std::string pasted_text_refusal(std::uint64_t size) {
  constexpr std::uint64_t MIB = 1024 * 1024;
  // Text is held to the picture's byte limit, because it passes the same check_pasted_bytes.
  return "Pasted text of " + std::to_string(size / MIB + (size % MIB != 0 ? 1 : 0)) +
         " MiB not passed to the page: the limit is " +
         std::to_string(MAX_PASTED_IMAGE_BYTES / MIB) + " MiB";
}

std::string pasted_nothing_script(std::uint64_t id) {
  // Calls the function that also completes a picture, here with no parts sent before it.
  return "window.tolviPastedImage(" + std::to_string(id) + ",\"\");";
}

}  // namespace tolvi
