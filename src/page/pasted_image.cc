#include "page/pasted_image.h"

#include "base/json_string.h"
#include "base/translate.h"

namespace tolvi {

bool wants_pasted_image(const PasteSeen& paste) { return !paste.has_file && !paste.was_cancelled; }

PastedImageSize check_pasted_image(int width, int height) {
  if (width <= 0 || height <= 0) return PastedImageSize::Empty;
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  return pixels < MAX_PASTED_IMAGE_PIXELS ? PastedImageSize::Fits : PastedImageSize::TooLarge;
}

std::string pasted_image_refusal(int width, int height) {
  return "Pasted image of " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels not passed to the page: the limit is " +
         std::to_string(MAX_PASTED_IMAGE_PIXELS / 1'000'000) + " megapixels";
}

std::string pasted_image_name() {
  // TRANSLATORS: the file name a pasted picture gets.
  return tr("Bildschirmfoto.png");
}

std::string pasted_image_script(std::uint64_t id, std::string_view png_base64,
                                std::string_view name) {
  return "window.tolviPastedImage(" + std::to_string(id) + "," + json_string(png_base64) + "," +
         json_string(name) + ");";
}

}  // namespace tolvi
