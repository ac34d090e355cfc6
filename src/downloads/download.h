#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/launcher.h"
#include "desktop/notifications.h"

namespace tolvi {

/// The longest file name most Linux file systems take, in bytes.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;

/// The name a file gets when nothing usable is left of the one suggested.
inline constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "download";

/// The name under which a download the server or the page suggests as
/// `suggested` is saved: its last path component ("/" and "\" both count as
/// separators), without control characters and invalid UTF-8, without the
/// leading dots that would hide it and the blanks around it, shortened to
/// MAX_FILE_NAME_BYTES at a character boundary (keeping a short extension),
/// and FALLBACK_DOWNLOAD_NAME when nothing, "." or ".." is left.
std::string download_file_name(std::string_view suggested);

/// The `n`-th name to try for a file called `name` (a download_file_name)
/// in a folder that may already hold it: `name` itself for 0, else the name
/// with " (n)" before its extension ("report (1).pdf", "data (2).tar.gz",
/// "notes (3)"), its stem shortened so that the whole stays within
/// MAX_FILE_NAME_BYTES.
std::string numbered_file_name(std::string_view name, unsigned n);

/// How many numbered names are tried before a download counts as failed.
inline constexpr unsigned MAX_NUMBERED_NAMES = 1000;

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
