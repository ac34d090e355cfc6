#include "update/failed_install.h"

#include "base/paths.h"
#include "update/install_texts.h"

namespace tolvi {
namespace {

/// `text` without the blanks, tabs and carriage returns at its end.
std::string_view trim_end(std::string_view text) {
  const std::size_t last = text.find_last_not_of(" \t\r");
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

/// The last line of `text` that holds more than blanks, trimmed at its end;
/// empty when there is none.
std::string_view last_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t newline = text.rfind('\n');
    const std::string_view line =
        trim_end(newline == std::string_view::npos ? text : text.substr(newline + 1));
    if (!line.empty()) return line;
    if (newline == std::string_view::npos) break;
    text = text.substr(0, newline);
  }
  return {};
}

}  // namespace

std::string failed_install_log_path(std::string_view data_dir) {
  return join_path(data_dir, FAILED_INSTALL_LOG_NAME);
}

std::string failed_install_line(std::string_view log) {
  if (log.ends_with('\n')) log.remove_suffix(1);
  const std::size_t first_end = log.find('\n');
  const std::string_view version = log.substr(0, first_end);
  std::string_view rest =
      first_end == std::string_view::npos ? std::string_view() : log.substr(first_end + 1);
  // The status is the last line; the output ends before the line feed that
  // precedes it.
  std::string_view status = rest;
  std::string_view output;
  if (const std::size_t status_start = rest.rfind('\n'); status_start != std::string_view::npos) {
    status = rest.substr(status_start + 1);
    output = rest.substr(0, status_start);
  }
  std::string reason = "installing ";
  reason += version;
  reason += " failed";
  if (const std::string_view line = last_line(output); !line.empty()) {
    reason += ": ";
    reason += line;
  } else if (!trim_end(status).empty()) {
    reason += " with status ";
    reason += trim_end(status);
  }
  return failure_line(reason);
}

}  // namespace tolvi
