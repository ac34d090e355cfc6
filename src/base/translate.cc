#include "base/translate.h"

#include <libintl.h>

namespace tolvi {
namespace {

/// `pattern` with its first `placeholder` replaced by `value`, once: what
/// `value` holds is never read as a placeholder.
std::string fill(std::string_view pattern, std::string_view placeholder, std::string_view value) {
  std::string text(pattern);
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

/// The translation when it keeps the placeholder of the original, else the
/// original: a broken catalog must not lose the name or number.
std::string_view keeping(const char* original, const char* translated,
                         std::string_view placeholder) {
  const std::string_view text = translated;
  return text.find(placeholder) != std::string_view::npos ? text : std::string_view(original);
}

}  // namespace

const char* tr(const char* text) { return dgettext(TEXT_DOMAIN, text); }

std::string tr(const char* pattern, std::string_view value) {
  return fill(keeping(pattern, tr(pattern), "%s"), "%s", value);
}

std::string tr_count(const char* singular, const char* plural, unsigned long count) {
  const char* original = count == 1 ? singular : plural;
  const char* translated = dngettext(TEXT_DOMAIN, singular, plural, count);
  return fill(keeping(original, translated, "%d"), "%d", std::to_string(count));
}

std::string locale_dir_beside(std::string_view executable) {
  // "<prefix>/bin/tolvi": the prefix is what comes before the last two
  // components (empty for the root directory).
  std::string_view prefix = executable;
  for (int component = 0; component < 2; ++component) {
    const std::size_t slash = prefix.rfind('/');
    prefix = prefix.substr(0, slash == std::string_view::npos ? 0 : slash);
  }
  return std::string(prefix) + "/share/locale";
}

bool is_build_tree_executable(std::string_view executable, std::string_view build_executable_dir) {
  while (build_executable_dir.size() > 1 && build_executable_dir.ends_with('/')) {
    build_executable_dir.remove_suffix(1);
  }
  const std::size_t slash = executable.rfind('/');
  if (build_executable_dir.empty() || slash == std::string_view::npos ||
      slash + 1 == executable.size()) {
    return false;
  }
  const std::string_view folder = slash == 0 ? std::string_view("/") : executable.substr(0, slash);
  return folder == build_executable_dir;
}

}  // namespace tolvi
