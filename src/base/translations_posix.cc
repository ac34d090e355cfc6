#include "base/translations_posix.h"

#include <libintl.h>
#include <locale.h>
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

std::string catalog_dir() {
  if (const std::optional<std::string> executable = running_executable()) {
    std::string beside = locale_dir_beside(*executable);
    if (is_directory(beside)) return beside;
  }
  return TOLVI_BUILD_LOCALE_DIR;
}

}  // namespace

void set_up_translations() {
  // A locale the system lacks leaves the C locale, and with it the German.
  setlocale(LC_ALL, "");
  const std::string dir = catalog_dir();
  bindtextdomain(TEXT_DOMAIN, dir.c_str());
  bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8");
  textdomain(TEXT_DOMAIN);
}

}  // namespace tolvi
