#pragma once

// tolvi's own texts in the user's language. German is the product's own
// voice: every text is written in German in the code, and that German is the
// key of its translations in the catalogs of po/ (domain "tolvi"). Without a
// catalog for the user's language (or before set_up_translations, as in unit
// tests) the German stays. Texts from the page are never passed through here.

#include <string>
#include <string_view>

namespace tolvi {

/// The text domain of tolvi's catalogs: <locale dir>/<lang>/LC_MESSAGES/tolvi.mo.
inline constexpr const char* TEXT_DOMAIN = "tolvi";

/// `text` in the language of the locale's messages, as UTF-8.
const char* tr(const char* text);

/// tr(`pattern`) with its "%s" replaced by `value`, taken as it is (a "%"
/// in `value` means nothing). A translation without "%s" is not used.
std::string tr(const char* pattern, std::string_view value);

/// The form of `singular` or `plural` that the language uses for `count`,
/// translated, with its "%d" replaced by `count`.
std::string tr_count(const char* singular, const char* plural, unsigned long count);

/// Where a tolvi installed below a prefix (bin/tolvi) finds its catalogs:
/// share/locale beside the executable's directory.
std::string locale_dir_beside(std::string_view executable);

/// Whether `executable` (a path with every link resolved) is the build
/// tree's own: it lies directly in `build_executable_dir` (resolved too).
/// Only that executable may read the build tree's catalogs; a release built
/// in some folder must not name it, since another user could make it later.
bool is_build_tree_executable(std::string_view executable, std::string_view build_executable_dir);

}  // namespace tolvi
