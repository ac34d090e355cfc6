#include "desktop/file_chooser_portal.h"

#include "base/translate.h"

namespace tolvi {

std::string portal_request_path(std::string_view unique_name, std::string_view handle_token) {
  std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + std::string(handle_token);
}

std::string file_chooser_title(bool is_multiple) {
  return is_multiple ? tr("Dateien auswählen") : tr("Datei auswählen");
}

}  // namespace tolvi
