#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi {

/// The most a drop hands to the page, all its files together: they travel
/// to the page as one base64 script, which costs the page several times
/// their size while it runs.
inline constexpr std::uint64_t MAX_DROPPED_BYTES = 64ull * 1024 * 1024;

/// A drop onto the view as the shell saw it when the page's drop arrived:
/// WebKit gives a page's drop no files (it withholds their paths and
/// contents from every drop), so the shell's script world holds such a drop
/// back and asks for them.
struct DropSeen {
  /// The drag came from another program. A drag the page itself started
  /// can carry any file address the page wrote into it: never read those.
  bool is_from_other_program = false;
  /// The view shows the server's document.
  bool is_on_server_document = false;
  /// Local files among the addresses the drop carried.
  std::vector<std::string> paths;
  bool operator==(const DropSeen&) const = default;
};

/// The files of `drop` that may be read for the page: its local files when
/// another program dropped them onto the server's document; none otherwise.
std::vector<std::string> files_to_hand_over(const DropSeen& drop);

enum class DroppedSize { Fits, TooLarge };

/// Whether files of `sizes` bytes may go to the page together.
DroppedSize check_dropped_files(const std::vector<std::uint64_t>& sizes);

/// The one line said when a drop's files of `sizes` bytes are refused.
std::string dropped_files_refusal(const std::vector<std::uint64_t>& sizes);

/// A dropped file as the page gets it.
struct DroppedFile {
  std::string name;
  std::string mime_type;
  std::string base64;
};

/// The script, run in the shell's script world, that gives the page drop
/// `id` of the document, which that world holds back, with `files` (none:
/// as WebKit delivered it).
std::string dropped_files_script(std::uint64_t id, const std::vector<DroppedFile>& files);

}  // namespace tolvi
