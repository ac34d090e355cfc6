#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/launcher.h"
#include "desktop/notifications.h"
#include "loop/event_loop.h"

namespace tolvi {

/// The longest file name most Linux file systems take, in bytes.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;

/// The name a file gets when nothing usable is left of the one suggested.
inline constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "download";

/// The name under which a download the server or the page suggests as
/// `suggested` is saved: its last path component ("/" and "\" both count as
/// separators), without control characters, format and separator
/// characters (is_format_or_separator_character: bidirectional overrides,
/// zero-width characters, line separators) and invalid UTF-8, without the
/// leading dots that would hide it and the blanks around it, shortened to
/// MAX_FILE_NAME_BYTES at a character boundary (keeping a short extension),
/// and FALLBACK_DOWNLOAD_NAME when nothing, "." or ".." is left.
std::string download_file_name(std::string_view suggested);

/// The `n`-th name to try for a file called `name` (a download_file_name)
/// in a folder that may already hold it: `name` itself for 0, else the name
/// with " (n)" before its extension ("report (1).pdf", "data (2).tar.gz",
/// "notes (3)"), its stem shortened at a character boundary so that the
/// whole stays within `max_bytes` (at least MIN_NAME_LIMIT).
std::string numbered_file_name(std::string_view name, unsigned n,
                               std::size_t max_bytes = MAX_FILE_NAME_BYTES);

/// How many numbered names are tried before a download counts as failed.
inline constexpr unsigned MAX_NUMBERED_NAMES = 1000;

/// The shortest limit a name is shortened to: room for a short extension, a
/// number and some of the stem. No file system in use refuses names this
/// short.
inline constexpr std::size_t MIN_NAME_LIMIT = 32;

/// The limit to try after a file system refused a name of `refused_bytes`
/// as too long (ENAMETOOLONG): three quarters of it, so that 255 becomes
/// 191 and then 143, what eCryptfs takes; nullopt once that would go below
/// MIN_NAME_LIMIT.
std::optional<std::size_t> shorter_name_limit(std::size_t refused_bytes);

/// What came of one try to move a complete download to a name.
enum class NameTry {
  Moved,
  /// A file of that name is there already.
  Taken,
  /// The file system refused the name as too long.
  TooLong,
  Failed,
};

/// The name a complete download called `name` (a download_file_name) is
/// saved under: tries `name`, then its numbered names (numbered_file_name)
/// while they are taken, each with `try_name`, which moves the file there
/// unless the name is taken. A name refused as too long is tried again
/// shortened (shorter_name_limit), extension kept. nullopt when a try
/// failed, no numbered name was free, or no name was short enough.
std::optional<std::string> first_free_name(
    std::string_view name, const std::function<NameTry(const std::string&)>& try_name);

/// The name of the hidden folder a download is written in begins with this;
/// mkdtemp's six letters and digits follow.
inline constexpr std::string_view PARTIAL_FOLDER_PREFIX = ".tolvi-download-";

/// The file's own name inside its hidden folder while it is written: short
/// and fixed, so that what WebKit adds to it (".wkdownload") never makes a
/// name too long; the chosen name is given only when the file is moved into
/// place.
inline constexpr std::string_view PARTIAL_FILE_NAME = "file";

/// Whether a name in the download folder is that of a hidden folder a
/// download is written in (PARTIAL_FOLDER_PREFIX and six ASCII letters or
/// digits), and nothing else: what a run that was killed leaves behind.
bool is_partial_folder_name(std::string_view name);

/// The size and free space of the file system that holds the download
/// folder, in bytes; free as an ordinary user may use it.
struct DiskSpace {
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;
};

/// The free space a download must leave: 1 % of the file system, or 500 MB
/// where that is less.
std::uint64_t space_to_leave(std::uint64_t total_bytes);

/// Whether writing `still_to_write` more bytes would leave less free space
/// than space_to_leave (or none at all): the download then fails, before
/// it starts or while it writes.
bool is_short_of_space(DiskSpace space, std::uint64_t still_to_write);

/// How long after the user's click or key press in the window a download
/// that no navigation of the user's led to may still count as the user's
/// (UserActs), as a browser's transient activation does.
inline constexpr std::chrono::seconds USER_ACTIVATION_WINDOW{5};

/// Whether a download that started at `started` is within reach of the
/// user's click or key press at `last_input` (nullopt when there was none):
/// it started within USER_ACTIVATION_WINDOW after it.
bool is_users_download(std::optional<Clock::time_point> last_input, Clock::time_point started);

/// What a download whose server announced `announced_bytes` (0 when it
/// announced nothing) still has to write after `received_bytes`.
std::uint64_t still_to_write(std::uint64_t announced_bytes, std::uint64_t received_bytes);

/// How long a running download may receive nothing before it fails: a
/// stalled server never keeps a place among the running ones for good.
inline constexpr std::chrono::seconds DOWNLOAD_STALL_LIMIT{60};

/// The running downloads as their stall check sees them: when each last
/// received something. Time-free: the adapter gives the moments.
class StallWatch {
 public:
  /// Download `id` started writing, or received something, at `at`.
  void progressed(std::uint64_t id, Clock::time_point at);
  /// Download `id` ended, whichever way.
  void ended(std::uint64_t id);
  /// The downloads that received nothing for longer than `limit` before
  /// `now`; each is reported once.
  std::vector<std::uint64_t> stalled(Clock::time_point now,
                                     Clock::duration limit = DOWNLOAD_STALL_LIMIT);
  bool is_empty() const { return last_progress_.empty(); }

 private:
  std::map<std::uint64_t, Clock::time_point> last_progress_;
};

/// Whether a download that the network layer reports complete is in truth
/// cut short: the server announced `announced_bytes` (0 when it announced
/// none) of an unencoded body and fewer arrived. A body sent with a content
/// encoding is counted after decoding, so its announced length says nothing.
bool is_cut_short(std::uint64_t announced_bytes, std::uint64_t received_bytes, bool is_encoded);

/// The download folder: the desktop's download directory when the user has
/// one, else "Downloads" in the home directory.
std::string download_folder(const std::optional<std::string>& user_download_dir,
                            std::string_view home);

/// Where the downloads report, on the main thread: the progress for the
/// launcher, and each end for its notification.
struct DownloadReports {
  std::function<void(LauncherProgress)> progressed;
  std::function<void(DownloadNotice)> ended;
};

/// The downloads under way as the launcher entry sees them. Each change
/// says what to send to the launcher, if anything: progress goes out in
/// steps of a hundredth, so that a fast download does not flood the bus,
/// and always when a download starts or ends.
class DownloadsUnderWay {
 public:
  /// Download `id` has started, with nothing received.
  std::optional<LauncherProgress> started(std::uint64_t id);
  /// Download `id` is at `fraction` (0 to 1; clamped).
  std::optional<LauncherProgress> advanced(std::uint64_t id, double fraction);
  /// Download `id` has ended, whichever way.
  std::optional<LauncherProgress> ended(std::uint64_t id);

 private:
  LauncherProgress current() const;
  /// `now` when it differs enough from what was last sent; remembered as sent.
  std::optional<LauncherProgress> send_if_changed(LauncherProgress now, bool always);

  std::map<std::uint64_t, double> fractions_;
  LauncherProgress sent_;
};

}  // namespace tolvi
