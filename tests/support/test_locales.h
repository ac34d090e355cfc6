#pragma once

// Locales for tests of tolvi's languages. The machine need not have them
// installed: they are made with localedef from the system's locale sources
// (Debian package locales) the first time a test asks for them, and kept in
// the build tree for every later run, so a test binary that runs one test
// per process pays for them once.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "environment.h"

namespace test_support {

/// Whether glibc has `locale` ("C", "POSIX", "C.UTF-8") without a generated one.
bool is_standard_locale(const std::string& locale);

/// A directory for LOCPATH that holds the locales `names`, each written as
/// language_TERRITORY.charset ("de_DE.UTF-8"); standard ones are skipped.
/// Throws std::runtime_error when localedef cannot make one.
std::filesystem::path generated_locales(const std::vector<std::string>& names);

/// The variables under which a program runs in `locale`: LANG, and LOCPATH
/// pointing at generated_locales for any but a standard locale (LOCPATH
/// hides the system's own locales).
std::map<std::string, std::string> locale_environment(const std::string& locale);

/// Where the build writes tolvi's compiled catalogs (<lang>/LC_MESSAGES/tolvi.mo).
std::filesystem::path build_catalog_dir();

/// This process in `locale` (every category) with tolvi's catalogs of the
/// build bound, as tolvi sets itself up, for the life of the object; then
/// back in the C locale. Throws std::runtime_error when the locale cannot
/// be set.
class ScopedLocale {
 public:
  explicit ScopedLocale(const std::string& locale);
  ~ScopedLocale();
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::optional<ScopedEnv> locpath_;
};

}  // namespace test_support
