/*
 * Makes glibc locales on demand with localedef, keeps them in a cache directory and switches the
 * process into one of them. ScopedLocale gets its variables from locale_environment, which calls
 * generated_locales for any but a standard locale; a name already in the cache is not made again.
 * LOCPATH has to be in place before setlocale runs, because glibc looks there for the locale.
 */
#include "test_locales.h"

#include <gnu/libc-version.h>
#include <libintl.h>
#include <locale.h>
#include <unistd.h>

#include <stdexcept>

#include "child_process.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

/// Generated locales fit the glibc that made them only.
fs::path locale_cache() {
  return fs::path(TOLVI_TEST_LOCALE_CACHE) / (std::string("glibc-") + gnu_get_libc_version());
}

}  // namespace

bool is_standard_locale(const std::string& locale) {
  return locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

fs::path generated_locales(const std::vector<std::string>& names) {
  const fs::path dir = locale_cache();
  fs::create_directories(dir);
  for (const std::string& name : names) {
    if (is_standard_locale(name) || fs::exists(dir / name)) continue;
    // "de_DE.UTF-8" splits at the dot into the locale source "de_DE" for -i and the character map
    // "UTF-8" for -f.
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) throw std::runtime_error("no character set in " + name);
    // Made beside its place and renamed into it whole, so that a test running
    // at the same time never sees half a locale; the first to finish wins.
    const fs::path partial = dir / (".partial-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(partial);
    const CommandResult made = run_command(
        {"localedef", "-i", name.substr(0, dot), "-f", name.substr(dot + 1), partial.string()},
        current_environment(), 120s);
    if (!made) {
      fs::remove_all(partial);
      throw std::runtime_error("localedef could not make " + name + ": " + made.err);
    }
    // Renaming onto another process's finished locale fails, as that directory is not empty. The
    // error_code overload keeps this from throwing, and the remove_all after it drops the losing
    // copy.
    std::error_code taken;
    fs::rename(partial, dir / name, taken);
    fs::remove_all(partial);
  }
  return dir;
}

std::map<std::string, std::string> locale_environment(const std::string& locale) {
  std::map<std::string, std::string> env = {{"LANG", locale}};
  if (!is_standard_locale(locale)) env["LOCPATH"] = generated_locales({locale}).string();
  return env;
}

fs::path build_catalog_dir() { return TOLVI_TEST_CATALOG_DIR; }

ScopedLocale::ScopedLocale(const std::string& locale) {
  for (const auto& [name, value] : locale_environment(locale)) {
    if (name == "LOCPATH") locpath_.emplace(name, value);
  }
  if (setlocale(LC_ALL, locale.c_str()) == nullptr) {
    throw std::runtime_error("the locale " + locale + " cannot be set");
  }
  bindtextdomain("tolvi", build_catalog_dir().c_str());
  bind_textdomain_codeset("tolvi", "UTF-8");
}

// The body runs before locpath_ is destroyed, so the process has left the generated locale by the
// time that member goes.
ScopedLocale::~ScopedLocale() { setlocale(LC_ALL, "C"); }

}  // namespace test_support
