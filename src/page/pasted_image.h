#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvi {

/// The largest picture a paste hands to the page, in pixels: a bigger one
/// would cost the page hundreds of megabytes to decode.
inline constexpr std::uint64_t MAX_PASTED_IMAGE_PIXELS = 100'000'000;

/// A paste of the user's into the page, as the shell's own script world saw
/// it once the page had handled it.
struct PasteSeen {
  /// The paste's number in its document.
  std::uint64_t id = 0;
  /// WebKit delivered a file with it (it carries the picture itself).
  bool has_file = false;
  /// The page called preventDefault.
  bool was_cancelled = false;
  bool operator==(const PasteSeen&) const = default;
};

/// Whether the clipboard's picture, if it holds one, is to follow the paste:
/// only when the page got no file and did not cancel. WebKit gives a paste
/// of a picture none; once it does, nothing is added.
bool wants_pasted_image(const PasteSeen& paste);

enum class PastedImageSize { Fits, Empty, TooLarge };

/// Whether a `width` x `height` picture may go to the page.
PastedImageSize check_pasted_image(int width, int height);

/// The one line said when a picture is refused for its size.
std::string pasted_image_refusal(int width, int height);

/// The file name the page gets with a pasted picture.
std::string pasted_image_name();

/// The script, run in the shell's script world, that hands the PNG picture
/// (base64) to paste `id` of the document as a file named `name`.
std::string pasted_image_script(std::uint64_t id, std::string_view png_base64,
                                std::string_view name);

}  // namespace tolvi
