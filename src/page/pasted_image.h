#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi {

/// The largest picture a paste hands to the page, in pixels: a bigger one
/// would cost the page hundreds of megabytes to decode.
inline constexpr std::uint64_t MAX_PASTED_IMAGE_PIXELS = 100'000'000;

/// The most bytes of a clipboard picture the shell looks at: the page gets
/// the picture as one base64 script, which costs it several times as much.
inline constexpr std::uint64_t MAX_PASTED_IMAGE_BYTES = 64ull * 1024 * 1024;

/// The picture formats whose size can be read from their first bytes, the
/// only ones taken from the clipboard. PNG goes to the page as it is; the
/// others are decoded and encoded as PNG.
enum class PictureFormat { Png, Jpeg, Gif, Bmp };

/// What a picture's header says about it.
struct PictureHeader {
  PictureFormat format = PictureFormat::Png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureHeader&) const = default;
};

/// The format and size a picture's header declares, read from its first
/// bytes without decoding anything; nothing for bytes that are none of the
/// known formats or end before the size.
std::optional<PictureHeader> read_picture_header(std::string_view bytes);

/// The clipboard type (MIME type) to ask for among `targets`, the types the
/// clipboard's owner offers: PNG first, then the other known formats; ""
/// when it offers none.
std::string pick_image_target(const std::vector<std::string>& targets);

/// What a paste that WebKit gave nothing is completed with. WebKit hides a
/// clipboard's plain text from the paste event when a picture comes with it
/// (its default action would still insert the text): the text goes, never
/// a picture the user did not mean.
enum class PasteSource { Picture, Text, Nothing };

struct PasteChoice {
  PasteSource source = PasteSource::Nothing;
  /// The clipboard type to ask for, for a picture.
  std::string target;
  bool operator==(const PasteChoice&) const = default;
};

/// The choice for a clipboard that offers `targets`: its text where it has
/// any, else its picture in a format pick_image_target takes, else nothing.
PasteChoice choose_paste_source(const std::vector<std::string>& targets);

enum class PastedImageSize { Fits, Empty, TooLarge };

/// Whether a `width` x `height` picture may go to the page.
PastedImageSize check_pasted_image(std::int64_t width, std::int64_t height);

/// Whether `size` bytes of a clipboard picture (or text) may be looked at.
PastedImageSize check_pasted_bytes(std::uint64_t size);

/// The one line said when a picture is refused for its size.
std::string pasted_image_refusal(std::int64_t width, std::int64_t height);

/// The one line said when a picture is refused for its bytes.
std::string pasted_bytes_refusal(std::uint64_t size);

/// The file name the page gets with a pasted picture.
std::string pasted_image_name();

/// How much of a picture (base64 characters) one script carries: a script
/// of tens of megabytes would hold the main thread while the view takes it.
inline constexpr std::size_t PASTED_IMAGE_PIECE_CHARS = 512 * 1024;

/// The scripts, run in the shell's script world in order, that give paste
/// `id` of the document the PNG picture (base64) as a file named `name`:
/// one per piece of at most `piece_chars` characters (a multiple of four,
/// so that each piece decodes alone), then the one that completes it.
std::vector<std::string> pasted_image_scripts(std::uint64_t id, std::string_view png_base64,
                                              std::string_view name,
                                              std::size_t piece_chars = PASTED_IMAGE_PIECE_CHARS);

/// The script that gives paste `id` the clipboard's text, to be inserted
/// where the page lets it be.
std::string pasted_text_script(std::uint64_t id, std::string_view text);

/// The one line said when text is refused for its size.
std::string pasted_text_refusal(std::uint64_t size);

/// The script that lets paste `id` go on without a picture: the clipboard
/// had none the page may have.
std::string pasted_nothing_script(std::uint64_t id);

}  // namespace tolvi
