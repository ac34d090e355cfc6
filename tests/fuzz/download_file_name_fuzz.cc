// libFuzzer target for the name rules of downloads. Whatever the server or
// the page suggests, the saved name and each numbered form of it must be a
// usable, visible file name: well-formed UTF-8, no path separator, no
// control, format or separator character, no leading dot, at most
// MAX_FILE_NAME_BYTES (or the shorter limit asked for), never empty, "." or
// "..".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "downloads/download.h"

namespace {

void check(const std::string& name, std::size_t max_bytes) {
  if (name.empty() || name == "." || name == ".." || name.front() == '.') std::abort();
  if (name.size() > max_bytes) std::abort();
  if (name.find_first_of("/\\") != std::string::npos) std::abort();
  for (std::string_view rest = name; !rest.empty();) {
    const std::optional<tolvi::CodePoint> next = tolvi::next_code_point(rest);
    if (!next) std::abort();  // not well-formed UTF-8
    if (tolvi::is_control_character(next->value) ||
        tolvi::is_format_or_separator_character(next->value)) {
      std::abort();
    }
    rest.remove_prefix(next->length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string suggested(reinterpret_cast<const char*>(data), size);
  const std::string name = tolvi::download_file_name(suggested);
  check(name, tolvi::MAX_FILE_NAME_BYTES);
  // The input's length picks a number and a limit, so that every number of
  // digits and every shortening is reached.
  const unsigned n = static_cast<unsigned>(size % tolvi::MAX_NUMBERED_NAMES);
  check(tolvi::numbered_file_name(name, n), tolvi::MAX_FILE_NAME_BYTES);
  const std::size_t limit =
      tolvi::MIN_NAME_LIMIT + size % (tolvi::MAX_FILE_NAME_BYTES - tolvi::MIN_NAME_LIMIT + 1);
  check(tolvi::numbered_file_name(name, n, limit), limit);
  return 0;
}
