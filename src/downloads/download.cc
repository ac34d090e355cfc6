#include "downloads/download.h"

#include <algorithm>
#include <cmath>

#include "base/paths.h"
#include "base/text.h"

namespace tolvi {
namespace {

/// Extensions kept whole when a name is shortened or numbered, at most this
/// long with their dot.
constexpr std::size_t MAX_EXTENSION_BYTES = 16;

/// `text` with control characters (C0, DEL and C1), format and separator
/// characters and bytes that are not well-formed UTF-8 left out.
std::string printable_utf8(std::string_view text) {
  std::string kept;
  for (std::string_view rest = text; !rest.empty();) {
    const std::optional<CodePoint> next = next_code_point(rest);
    if (!next) {
      rest.remove_prefix(1);
      continue;
    }
    if (!is_control_character(next->value) && !is_format_or_separator_character(next->value)) {
      kept.append(rest.substr(0, next->length));
    }
    rest.remove_prefix(next->length);
  }
  return kept;
}

/// The longest prefix of `text` of at most `bytes` bytes that ends at a
/// character boundary (`text` is well-formed UTF-8).
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

/// Where the extension of `name` begins: its last dot, or the dot of ".tar"
/// before it; name.size() when it has none. A leading dot starts no
/// extension, nor does one that would make it longer than
/// MAX_EXTENSION_BYTES.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > MAX_EXTENSION_BYTES) {
    return name.size();
  }
  const std::string_view stem = name.substr(0, dot);
  if (stem.size() > 4 && stem.ends_with(".tar") && name.size() - (dot - 4) <= MAX_EXTENSION_BYTES) {
    return dot - 4;
  }
  return dot;
}

/// `stem` + `middle` + `extension`, the stem shortened so that the whole
/// fits `max_bytes` (at least MIN_NAME_LIMIT, which leaves the stem room).
std::string fit(std::string_view stem, std::string_view middle, std::string_view extension,
                std::size_t max_bytes = MAX_FILE_NAME_BYTES) {
  const std::size_t room = std::max(max_bytes, MIN_NAME_LIMIT) - middle.size() - extension.size();
  std::string name(utf8_prefix(stem, room));
  name += middle;
  name += extension;
  return name;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string download_file_name(std::string_view suggested) {
  const std::size_t separator = suggested.find_last_of("/\\");
  if (separator != std::string_view::npos) suggested.remove_prefix(separator + 1);
  const std::string printable = printable_utf8(suggested);
  std::string_view name = printable;
  while (!name.empty() && (name.front() == '.' || is_blank(name.front()))) name.remove_prefix(1);
  while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
  if (name.empty()) return std::string(FALLBACK_DOWNLOAD_NAME);
  if (name.size() <= MAX_FILE_NAME_BYTES) return std::string(name);
  const std::size_t extension = extension_start(name);
  return fit(name.substr(0, extension), "", name.substr(extension));
}

std::string numbered_file_name(std::string_view name, unsigned n, std::size_t max_bytes) {
  if (n == 0 && name.size() <= max_bytes) return std::string(name);
  const std::size_t extension = extension_start(name);
  return fit(name.substr(0, extension), n == 0 ? "" : " (" + std::to_string(n) + ")",
             name.substr(extension), max_bytes);
}

std::optional<std::size_t> shorter_name_limit(std::size_t refused_bytes) {
  const std::size_t shorter = refused_bytes * 3 / 4;
  if (shorter < MIN_NAME_LIMIT) return std::nullopt;
  return shorter;
}

std::optional<std::string> first_free_name(
    std::string_view name, const std::function<NameTry(const std::string&)>& try_name) {
  std::size_t limit = MAX_FILE_NAME_BYTES;
  for (unsigned n = 0; n < MAX_NUMBERED_NAMES;) {
    const std::string candidate = numbered_file_name(name, n, limit);
    switch (try_name(candidate)) {
      case NameTry::Moved:
        return candidate;
      case NameTry::Taken:
        ++n;
        break;
      case NameTry::TooLong: {
        // The same number again, shorter: a name that is too long says
        // nothing about whether a shorter one is taken.
        const std::optional<std::size_t> shorter = shorter_name_limit(candidate.size());
        if (!shorter) return std::nullopt;
        limit = *shorter;
        break;
      }
      case NameTry::Failed:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

bool is_partial_folder_name(std::string_view name) {
  if (!name.starts_with(PARTIAL_FOLDER_PREFIX)) return false;
  const std::string_view letters = name.substr(PARTIAL_FOLDER_PREFIX.size());
  return letters.size() == 6 && std::all_of(letters.begin(), letters.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

std::uint64_t space_to_leave(std::uint64_t total_bytes) {
  constexpr std::uint64_t AT_MOST = 500'000'000;
  return std::min(total_bytes / 100, AT_MOST);
}

bool is_short_of_space(DiskSpace space, std::uint64_t still_to_write) {
  // A file system that tells no size (some virtual ones) says nothing.
  if (space.total_bytes == 0) return false;
  if (space.free_bytes <= still_to_write) return true;
  return space.free_bytes - still_to_write < space_to_leave(space.total_bytes);
}

bool is_users_download(std::optional<Clock::time_point> last_input, Clock::time_point started) {
  return last_input && *last_input <= started && started - *last_input <= USER_ACTIVATION_WINDOW;
}

std::uint64_t still_to_write(std::uint64_t announced_bytes, std::uint64_t received_bytes) {
  return announced_bytes > received_bytes ? announced_bytes - received_bytes : 0;
}

void StallWatch::progressed(std::uint64_t id, Clock::time_point at) { last_progress_[id] = at; }

void StallWatch::ended(std::uint64_t id) { last_progress_.erase(id); }

std::vector<std::uint64_t> StallWatch::stalled(Clock::time_point now, Clock::duration limit) {
  std::vector<std::uint64_t> found;
  std::erase_if(last_progress_, [&](const auto& each) {
    const bool is_stalled = each.second < now && now - each.second > limit;
    if (is_stalled) found.push_back(each.first);
    return is_stalled;
  });
  return found;
}

bool is_cut_short(std::uint64_t announced_bytes, std::uint64_t received_bytes, bool is_encoded) {
  return !is_encoded && announced_bytes > 0 && received_bytes < announced_bytes;
}

std::string download_folder(const std::optional<std::string>& user_download_dir,
                            std::string_view home) {
  if (user_download_dir && !user_download_dir->empty()) return *user_download_dir;
  return join_path(home, "Downloads");
}

std::optional<LauncherProgress> DownloadsUnderWay::started(std::uint64_t id) {
  fractions_[id] = 0.0;
  return send_if_changed(current(), true);
}

std::optional<LauncherProgress> DownloadsUnderWay::advanced(std::uint64_t id, double fraction) {
  auto found = fractions_.find(id);
  if (found == fractions_.end()) return std::nullopt;
  found->second = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  return send_if_changed(current(), false);
}

std::optional<LauncherProgress> DownloadsUnderWay::ended(std::uint64_t id) {
  if (fractions_.erase(id) == 0) return std::nullopt;
  return send_if_changed(current(), true);
}

LauncherProgress DownloadsUnderWay::current() const {
  if (fractions_.empty()) return {};
  double sum = 0.0;
  for (const auto& [id, fraction] : fractions_) sum += fraction;
  return {.fraction = sum / static_cast<double>(fractions_.size()), .is_visible = true};
}

std::optional<LauncherProgress> DownloadsUnderWay::send_if_changed(LauncherProgress now,
                                                                   bool always) {
  const bool is_step = std::abs(now.fraction - sent_.fraction) >= 0.01;
  if (!always && now.is_visible == sent_.is_visible && !is_step) return std::nullopt;
  sent_ = now;
  return now;
}

}  // namespace tolvi
