/*
 * Converts the remembered window size, maximised flag and zoom to key-file text and back, touching
 * neither files nor the toolkit. Reading first splits the text into a map of strings, then
 * converts each value separately: a malformed line discards everything, a bad value only itself.
 * Sizes and zoom are clamped in both directions, so an out-of-range number neither enters nor
 * leaves.
 */
#include "window/remembered_state.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "base/text.h"

namespace tolvi {
namespace {

/// Each (group, key) of a key file and its value, the last one where a key
/// appears twice.
using KeyValues = std::map<std::pair<std::string, std::string>, std::string>;

std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

/// The values of a key file in GLib's format (comment lines start with "#");
/// nullopt when a line is neither a comment, a group header nor a key, or a
/// key lies outside any group.
std::optional<KeyValues> parse_key_file(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  KeyValues values;
  std::optional<std::string> group;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) return std::nullopt;
      group = std::string(line.substr(1, line.size() - 2));
      continue;
    }
    // The first "=" splits the line, so "a=b=c" gives key "a" and value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !group) return std::nullopt;
    const std::string_view key = trim(line.substr(0, equals));
    if (key.empty()) return std::nullopt;
    values[{*group, std::string(key)}] = std::string(trim(line.substr(equals + 1)));
  }
  return values;
}

// The pointer is into `values` and lasts only as long as the map; null means the key is missing,
// which the parsers below turn into nullopt.
const std::string* find(const KeyValues& values, const char* group, const char* key) {
  const auto found = values.find({group, key});
  return found == values.end() ? nullptr : &found->second;
}

/// The whole text as a number of type T, or nullopt.
template <typename T>
std::optional<T> parse_number(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  T value{};
  const char* end = text->data() + text->size();
  // Stopping before the end rejects trailing text such as "1280px"; from_chars also ignores the
  // locale.
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

std::optional<bool> parse_bool(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  if (*text == "true" || *text == "1") return true;
  if (*text == "false" || *text == "0") return false;
  return std::nullopt;
}

// Clamps before narrowing to int, so 5000000000 becomes MAX_SIZE instead of wrapping. A number too
// big even for long long has failed to parse and gives `fallback`.
int size_within(std::optional<long long> size, int fallback, int least) {
  if (!size) return fallback;
  return static_cast<int>(std::clamp<long long>(*size, least, MAX_SIZE));
}

std::string format_zoom(double zoom) {
  // Clamping first replaces NaN and bounds the length, so the shortest form fits the buffer:
  // 1.23456 is written as "1.235".
  const double rounded = std::round(clamp_zoom(zoom) * 1000.0) / 1000.0;
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded);
  return std::string(buffer, result.ptr);
}

}  // namespace

RememberedState parse_remembered_state(std::string_view text) {
  RememberedState state;
  const std::optional<KeyValues> values = parse_key_file(text);
  if (!values) return state;
  state.width = size_within(parse_number<long long>(find(*values, "window", "width")),
                            DEFAULT_WIDTH, MIN_WIDTH);
  state.height = size_within(parse_number<long long>(find(*values, "window", "height")),
                             DEFAULT_HEIGHT, MIN_HEIGHT);
  state.is_maximized = parse_bool(find(*values, "window", "maximized")).value_or(false);
  if (const auto zoom = parse_number<double>(find(*values, "page", "zoom"))) {
    // from_chars accepts "nan" and "inf"; clamping turns them into DEFAULT_ZOOM and MAX_ZOOM.
    state.zoom = clamp_zoom(*zoom);
  }
  return state;
}

WindowSize fit_to_work_area(WindowSize wanted, WindowSize work_area) {
  const auto fit = [](int size, int least, int area) {
    // The inner max keeps the upper bound from falling below `least`, which std::clamp requires. A
    // width of 1280 becomes 1024 on an area 1024 wide, and 420 on one 300 wide.
    return std::clamp(size, least, std::max(least, area > 0 ? std::min(area, MAX_SIZE) : MAX_SIZE));
  };
  return {fit(wanted.width, MIN_WIDTH, work_area.width),
          fit(wanted.height, MIN_HEIGHT, work_area.height)};
}

std::string remembered_state_text(const RememberedState& state) {
  return "[window]\nwidth=" + std::to_string(std::clamp(state.width, MIN_WIDTH, MAX_SIZE)) +
         "\nheight=" + std::to_string(std::clamp(state.height, MIN_HEIGHT, MAX_SIZE)) +
         "\nmaximized=" + (state.is_maximized ? "true" : "false") +
         "\n\n[page]\nzoom=" + format_zoom(state.zoom) + "\n";
}

}  // namespace tolvi
