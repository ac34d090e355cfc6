/*
 * Turns a page's note into the argument values of a Notify call, and the outcome of a service
 * check into the word the page is told.
 */
#include "main/notification_fields.h"

#include "base/product.h"
#include "main/notification_table.h"

namespace tolvi {
namespace {

// Without a NUL, find() gives npos and substr() keeps the whole text; "ab\0cd" becomes "ab".
std::string up_to_nul(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

NotificationFields notification_fields(const ipc::Notify& note, std::uint32_t replaces_id) {
  return {
      .app_name = std::string(PRODUCT_NAME),
      .replaces_id = replaces_id,
      .app_icon = std::string(APP_ID),
      .summary = up_to_nul(note.title),
      .body = up_to_nul(note.body),
      .actions = {std::string(DEFAULT_ACTION), "öffnen"},
      .desktop_entry = std::string(APP_ID),
      .suppress_sound = true,
      .expire_timeout = -1,
  };
}

std::string_view permission_answer(bool service_answered) {
  return service_answered ? "granted" : "unsupported";
}

}  // namespace tolvi
