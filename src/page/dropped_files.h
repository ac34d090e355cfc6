#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi {

/// The most a drop hands to the page, all its files together: they travel
/// to the page as one base64 script, which costs the page several times
/// their size while it runs.
inline constexpr std::uint64_t MAX_DROPPED_BYTES = 64ull * 1024 * 1024;

/// How long a drop's files may take to read and encode. A file on a mount
/// that hangs would otherwise hold the page's drop for ever: past this the
/// drop goes on without them.
inline constexpr std::chrono::seconds DROP_READ_TIME_LIMIT{30};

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
  /// The drag also carried a web page's data (see carries_web_page_data):
  /// its file addresses are whatever that page wrote, not the user's choice.
  bool is_from_web_page = false;
  bool operator==(const DropSeen&) const = default;
};

/// The files of `drop` that may be read for the page: its local files when
/// another program dropped them onto the server's document, and that drag
/// was not a web page's; none otherwise.
std::vector<std::string> files_to_hand_over(const DropSeen& drop);

/// Whether a drag offering `targets` (the selection targets of its XDND
/// offer) comes from a web page in some browser. A page can write any
/// address into its drag, but browsers always add the page's own data to
/// it (HTML, their custom types); a file manager offers only addresses and
/// their text.
bool carries_web_page_data(const std::vector<std::string>& targets);

/// The one line said when `drop`'s files are not read because a web page
/// offered them; nullopt when nothing was refused for that reason.
std::optional<std::string> web_page_drop_refusal(const DropSeen& drop);

/// The names, from the root down, that lead to the dropped file `path`, each
/// to be opened without following a link; nullopt for a path never read: one
/// that is not absolute, names "." or "..", or lies under /proc, /sys or
/// /dev, whose files are the system's, not the user's.
std::optional<std::vector<std::string>> dropped_path_names(std::string_view path);

enum class DroppedSize { Fits, TooLarge };

/// Whether files of `sizes` bytes may go to the page together.
DroppedSize check_dropped_files(const std::vector<std::uint64_t>& sizes);

/// The one line said when a drop's files of `sizes` bytes are refused.
std::string dropped_files_refusal(const std::vector<std::uint64_t>& sizes);

/// What became of one dropped file.
enum class DroppedRead {
  /// Read whole, as it was when opened.
  Whole,
  /// Refused by its path (dropped_path_names), or a link on the way.
  Refused,
  /// Not a regular file: a folder, pipe, device or socket.
  NotAFile,
  /// A file of the kernel's (proc, sysfs and the like) that says nothing
  /// true of its size.
  SystemFile,
  /// Larger than what the drop has left.
  TooLarge,
  /// It changed while it was read.
  Changed,
  /// Gone, not permitted, or an error while reading.
  Unreadable,
  /// Reading it took past the drop's time limit.
  TooSlow,
};

/// A file's size and times, as fstat told them on the open handle.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

/// What the handle of a dropped file said right after it was opened.
struct OpenedFacts {
  bool is_regular = false;
  bool is_system_file = false;
  FileStamp stamp;
};

/// Whether an opened file is left out before anything is read from it, with
/// `allowance` bytes left for the drop; nullopt: read it.
std::optional<DroppedRead> check_opened_file(const OpenedFacts& opened, std::uint64_t allowance);

/// The most to read from a dropped file with `allowance` bytes left: one
/// more, so that a file that grew past it shows.
std::uint64_t dropped_read_limit(std::uint64_t allowance);

/// How a read of an opened file ended.
struct ReadFacts {
  FileStamp before;
  /// The handle's stamp once the read was over.
  FileStamp after;
  std::uint64_t bytes_read = 0;
  bool has_failed = false;
  bool is_out_of_time = false;
};

/// What a read means for the file, with `allowance` bytes left for the drop:
/// whole only when exactly the size it had when opened was read and nothing
/// about it changed meanwhile.
DroppedRead judge_read(const ReadFacts& read, std::uint64_t allowance);

/// The one line said when the file at `path` is left out of its drop;
/// nullopt for a file read whole.
std::optional<std::string> dropped_file_left_out(std::string_view path, DroppedRead read);

/// The one line said when a drop's files took past DROP_READ_TIME_LIMIT and
/// the drop goes on without them.
std::string dropped_files_out_of_time();

/// A dropped file as the page gets it.
struct DroppedFile {
  std::string name;
  std::string mime_type;
  std::string base64;
};

/// The most base64 one script of a drop carries: WebKit takes a script
/// on the main thread, about 10 ms per MiB, so a drop's files go to the
/// page in parts of this size, one per turn of the main loop. A multiple of
/// four, so that each part decodes on its own.
inline constexpr std::size_t DROP_SCRIPT_PART_CHARS = 512 * 1024;

/// The scripts, run in order in the shell's script world, that give the
/// page drop `id` of the document, which that world holds back, with
/// `files` (none: as WebKit delivered it): each file's contents in parts of
/// at most DROP_SCRIPT_PART_CHARS, then the call that hands the files over.
/// Takes `files` over and lets each one's base64 go once it is in parts.
std::vector<std::string> dropped_files_scripts(std::uint64_t id, std::vector<DroppedFile> files);

}  // namespace tolvi
