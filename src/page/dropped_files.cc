/*
 * Makes the decisions about dropped files and words their outcomes, without touching the file
 * system: callers bring in what they saw and read. A drop is first filtered by where it came from,
 * then each path is split into names, the opened files are checked singly and by their sum, and
 * each read is judged against the stamp taken at opening. What passes is turned into scripts for
 * the page. Byte allowances are passed in by the caller, which keeps the running total.
 */
#include "page/dropped_files.h"

#include <algorithm>

#include "base/json_string.h"

namespace tolvi {
namespace {

constexpr std::uint64_t MIB = 1024 * 1024;

std::uint64_t whole_mebibytes(std::uint64_t bytes) {
  // Rounded up, so that a drop one byte over 64 MiB is reported as 65 MiB and not as the limit
  // itself.
  return bytes / MIB + (bytes % MIB != 0 ? 1 : 0);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr stops at the end of a shorter text, which then compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<std::string> files_to_hand_over(const DropSeen& drop) {
  if (!drop.is_from_other_program || !drop.is_on_server_document || drop.is_from_web_page) {
    return {};
  }
  return drop.paths;
}

bool carries_web_page_data(const std::vector<std::string>& targets) {
  return std::any_of(targets.begin(), targets.end(), [](std::string_view target) {
    // HTML comes with every drag from a WebKitGTK page and with a page's
    // links and selections in the other browsers; the rest are the
    // browsers' own types for a page's data. Plain addresses and text
    // (text/x-moz-url too, which Qt file managers add) say nothing.
    return target == "text/html" || starts_with(target, "text/html;") ||
           target == "org.webkitgtk.WebKit.custom-pasteboard-data" ||
           starts_with(target, "chromium/") || starts_with(target, "application/x-moz-") ||
           starts_with(target, "text/_moz_");
  });
}

std::optional<std::string> web_page_drop_refusal(const DropSeen& drop) {
  // Silent when the drag began in this program or carried no local files: only files withheld
  // because of another program's web page are worth a line.
  if (!drop.is_from_web_page || !drop.is_from_other_program || drop.paths.empty()) {
    return std::nullopt;
  }
  std::string line = "Files in a web page's drag not read for the page:";
  for (std::size_t i = 0; i < drop.paths.size(); ++i) {
    line += (i == 0 ? " " : ", ") + drop.paths[i];
  }
  return line;
}

std::optional<std::vector<std::string>> dropped_path_names(std::string_view path) {
  if (!starts_with(path, "/")) return std::nullopt;
  std::vector<std::string> names;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    // Doubled and trailing slashes give empty names: "/home//a/" becomes "home", "a".
    if (name.empty()) continue;
    if (name == "." || name == "..") return std::nullopt;
    names.emplace_back(name);
  }
  // The root alone names no file; this also keeps front() below valid.
  if (names.empty()) return std::nullopt;
  // Only the first name counts, and as a whole: "/home/dev/a" and "/system/a" pass.
  if (names.front() == "proc" || names.front() == "sys" || names.front() == "dev") {
    return std::nullopt;
  }
  return names;
}

DroppedSize check_dropped_files(const std::vector<std::uint64_t>& sizes) {
  // Stays at or below MAX_DROPPED_BYTES, so the subtraction below cannot wrap.
  std::uint64_t total = 0;
  for (const std::uint64_t size : sizes) {
    // Compared before adding, so that no sum can wrap.
    if (size > MAX_DROPPED_BYTES - total) return DroppedSize::TooLarge;
    total += size;
  }
  return DroppedSize::Fits;
}

std::string dropped_files_refusal(const std::vector<std::uint64_t>& sizes) {
  std::uint64_t total = 0;
  // Stops at the largest value instead of wrapping, which would report a huge drop as a small one.
  for (const std::uint64_t size : sizes)
    total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
  return "Dropped files of " + std::to_string(whole_mebibytes(total)) +
         " MiB not passed to the page: the limit is " + std::to_string(MAX_DROPPED_BYTES / MIB) +
         " MiB";
}

std::optional<DroppedRead> check_opened_file(const OpenedFacts& opened, std::uint64_t allowance) {
  if (!opened.is_regular) return DroppedRead::NotAFile;
  if (opened.is_system_file) return DroppedRead::SystemFile;
  // A file of exactly the allowance passes. A caller that passes UINT64_MAX leaves the size to a
  // later check.
  if (opened.stamp.size > allowance) return DroppedRead::TooLarge;
  return std::nullopt;
}

std::uint64_t dropped_read_limit(std::uint64_t allowance) {
  // The largest allowance has no room for one more byte and is kept as it is.
  return allowance == UINT64_MAX ? allowance : allowance + 1;
}

DroppedRead judge_read(const ReadFacts& read, std::uint64_t allowance) {
  // The order matters: a read cut short by the deadline or an error also has too few bytes, and
  // would otherwise count as Changed. Likewise a file that grew past the allowance is reported as
  // TooLarge first.
  if (read.is_out_of_time) return DroppedRead::TooSlow;
  if (read.has_failed) return DroppedRead::Unreadable;
  if (read.bytes_read > allowance) return DroppedRead::TooLarge;
  // A file rewritten in place keeps its size but not its times; one that
  // grew or shrank shows in what was read or in its size afterwards.
  if (read.bytes_read != read.before.size || !(read.after == read.before)) {
    return DroppedRead::Changed;
  }
  return DroppedRead::Whole;
}

std::optional<std::string> dropped_file_left_out(std::string_view path, DroppedRead read) {
  const std::string file = "Dropped file " + std::string(path) + " not passed to the page: ";
  switch (read) {
    case DroppedRead::Whole:
      return std::nullopt;
    case DroppedRead::Refused:
      return file + "not a file of the user's reached without a link";
    case DroppedRead::NotAFile:
      return file + "not a regular file";
    case DroppedRead::SystemFile:
      return file + "a file of the system";
    case DroppedRead::TooLarge:
      return file + "over the limit of " + std::to_string(MAX_DROPPED_BYTES / MIB) +
             " MiB for a drop";
    case DroppedRead::Changed:
      return file + "it changed while it was read";
    case DroppedRead::Unreadable:
      return file + "it could not be read";
    case DroppedRead::TooSlow:
      return file + "reading took longer than " + std::to_string(DROP_READ_TIME_LIMIT.count()) +
             " s";
  }
  return std::nullopt;
}

std::string dropped_files_out_of_time() {
  return "Dropped files not passed to the page: reading them took longer than " +
         std::to_string(DROP_READ_TIME_LIMIT.count()) + " s";
}

std::vector<std::string> dropped_files_scripts(std::uint64_t id, std::vector<DroppedFile> files) {
  const std::string number = std::to_string(id);
  std::vector<std::string> scripts;
  // Built up alongside the parts but added after them, so the page has every part before the call
  // that names the files.
  std::string last = "window.tolviDroppedFiles(" + number + ",[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string_view base64 = files[i].base64;
    std::size_t parts = 0;
    // 1,200,000 characters make three parts: two of 524,288 and one of 151,424. An empty file
    // makes none and is listed with "parts":0.
    for (std::size_t start = 0; start < base64.size(); start += DROP_SCRIPT_PART_CHARS, ++parts) {
      // base64 needs no escaping in a JSON string.
      scripts.push_back("window.tolviDroppedPart(" + number + ",\"" +
                        std::string(base64.substr(start, DROP_SCRIPT_PART_CHARS)) + "\");");
    }
    // Assigning a new string frees the memory, where clear() could keep it; the view `base64` must
    // not be used after this.
    files[i].base64 = std::string();
    if (i > 0) last += ",";
    last += "{\"name\":" + json_string(files[i].name) +
            ",\"type\":" + json_string(files[i].mime_type) + ",\"parts\":" + std::to_string(parts) +
            "}";
  }
  // Without files this is the only script and its list is empty, so the held drop still gets its
  // answer.
  scripts.push_back(last + "]);");
  return scripts;
}

}  // namespace tolvi
