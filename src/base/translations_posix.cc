#include "base/translations_posix.h"

#include <libintl.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "base/executable_posix.h"
#include "base/translate.h"
#include "build_config.h"

namespace tolvi {
namespace {

bool is_directory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/// `path` with every link resolved; empty when it cannot be.
std::string resolved(const char* path) {
  char buffer[PATH_MAX];
  return realpath(path, buffer) != nullptr ? std::string(buffer) : std::string();
}

/// share/locale beside the executable; the build tree's catalogs only for
/// the build tree's own executable, run before it is installed.
std::string catalog_dir() {
  const std::optional<std::string> executable = running_executable();
  if (!executable) return {};
  std::string beside = locale_dir_beside(*executable);
  if (!is_directory(beside) &&
      is_build_tree_executable(*executable, resolved(TOLVI_BUILD_EXECUTABLE_DIR))) {
    if (std::string build_tree = resolved(TOLVI_BUILD_LOCALE_DIR); !build_tree.empty()) {
      return build_tree;
    }
  }
  return beside;
}

}  // namespace

void set_up_translations() {
  // A locale the system lacks leaves the C locale, and with it the German.
  setlocale(LC_ALL, "");
  // Without a folder of catalogs the German stays.
  const std::string dir = catalog_dir();
  if (!dir.empty()) bindtextdomain(TEXT_DOMAIN, dir.c_str());
  bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8");
  textdomain(TEXT_DOMAIN);
}

}  // namespace tolvi
