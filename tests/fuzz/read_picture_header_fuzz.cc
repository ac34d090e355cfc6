// libFuzzer target for reading a clipboard picture's header. Whatever bytes
// another program offers as a picture, reading them stays within them, and
// a format is only ever named for bytes that begin with its signature; the
// size it declares can always be checked against the bound.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "page/pasted_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<tolvi::PictureHeader> header = tolvi::read_picture_header(bytes);
  if (!header) return 0;
  std::string_view signature;
  switch (header->format) {
    case tolvi::PictureFormat::Png:
      signature = "\x89PNG";
      break;
    case tolvi::PictureFormat::Jpeg:
      signature = "\xff\xd8";
      break;
    case tolvi::PictureFormat::Gif:
      signature = "GIF8";
      break;
    case tolvi::PictureFormat::Bmp:
      signature = "BM";
      break;
  }
  if (!bytes.starts_with(signature)) std::abort();
  const tolvi::PastedImageSize verdict = tolvi::check_pasted_image(header->width, header->height);
  if (verdict == tolvi::PastedImageSize::Fits &&
      std::uint64_t{header->width} * header->height >= tolvi::MAX_PASTED_IMAGE_PIXELS) {
    std::abort();
  }
  return 0;
}
