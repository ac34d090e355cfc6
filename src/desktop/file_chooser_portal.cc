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

FileDialogStep file_dialog_step(const PortalReply& reply) {
  // A session may own the portal's name without a file-chooser backend; the
  // user then still gets a dialog, GTK's.
  if (reply.has_call_failed) return FileDialogStep::OpenOwnDialog;
  // 2 is also how a portal ends a dialog it closed itself; the user may have
  // seen it, so no second dialog follows.
  if (reply.response != 0 || reply.uris.empty()) return FileDialogStep::Cancel;
  return FileDialogStep::SelectFiles;
}

std::string file_chooser_title(bool is_multiple) {
  return is_multiple ? tr("Dateien auswählen") : tr("Datei auswählen");
}

}  // namespace tolvi
