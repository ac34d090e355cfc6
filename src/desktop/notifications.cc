#include "desktop/notifications.h"

#include "base/product.h"
#include "base/translate.h"
#include "desktop/activation_token.h"

namespace tolvi {
namespace {

std::string up_to_nul(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

NotificationFields notification_fields(const PageNotification& note, std::uint32_t replaces_id) {
  return {
      .app_name = std::string(PRODUCT_NAME),
      .replaces_id = replaces_id,
      .app_icon = std::string(APP_ID),
      .summary = up_to_nul(note.title),
      .body = up_to_nul(note.body),
      // TRANSLATORS: the action of an assistant's notification: opens the assistant.
      .actions = {std::string(DEFAULT_ACTION), tr("öffnen")},
      .desktop_entry = std::string(APP_ID),
      .suppress_sound = true,
      .expire_timeout = -1,
  };
}

NotificationFields download_notification_fields(std::string_view name, bool is_saved) {
  NotificationFields fields = notification_fields(
      {.title = is_saved ? tr("Download abgeschlossen") : tr("Download fehlgeschlagen"),
       .body = std::string(name),
       .bot = {}},
      0);
  // A failed download has nothing to show.
  if (is_saved) {
    // TRANSLATORS: the action of a saved download's notification: shows the file.
    fields.actions = {std::string(DEFAULT_ACTION), tr("Anzeigen")};
  } else {
    fields.actions.clear();
  }
  return fields;
}

std::string_view permission_answer(bool service_answered) {
  return service_answered ? "granted" : "unsupported";
}

std::uint32_t ShownNotifications::replaces_id(const std::string& bot) const {
  std::lock_guard lock(mutex_);
  auto found = last_by_bot_.find(bot);
  return found == last_by_bot_.end() ? 0 : found->second.id;
}

void ShownNotifications::shown(std::uint32_t id, const std::string& bot,
                               const std::string& service) {
  std::lock_guard lock(mutex_);
  last_by_bot_[bot] = Shown{id, service};
  waiting_[id] = Waiter{bot, service};
}

void ShownNotifications::activation_token(std::uint32_t id, std::string token,
                                          const std::string& sender) {
  std::lock_guard lock(mutex_);
  auto found = waiting_.find(id);
  if (found == waiting_.end() || found->second.service != sender) return;
  found->second.activation_token = is_valid_activation_token(token) ? std::move(token) : "";
}

void ShownNotifications::shown_file(std::uint32_t id, const std::string& file,
                                    const std::string& service) {
  std::lock_guard lock(mutex_);
  waiting_[id] = Waiter{.bot = {}, .service = service, .file = file};
}

std::optional<NotificationClick> ShownNotifications::clicked(std::uint32_t id,
                                                             const std::string& key,
                                                             const std::string& sender) {
  std::lock_guard lock(mutex_);
  auto found = waiting_.find(id);
  if (found == waiting_.end() || found->second.service != sender) return std::nullopt;
  NotificationClick click{std::move(found->second.bot), std::move(found->second.activation_token),
                          std::move(found->second.file)};
  waiting_.erase(found);
  if (key != DEFAULT_ACTION) return std::nullopt;
  return click;
}

void ShownNotifications::closed(std::uint32_t id, const std::string& sender) {
  std::lock_guard lock(mutex_);
  auto found = waiting_.find(id);
  if (found != waiting_.end() && found->second.service == sender) waiting_.erase(found);
}

void ShownNotifications::service_gone(const std::string& service) {
  std::lock_guard lock(mutex_);
  std::erase_if(last_by_bot_, [&](const auto& entry) { return entry.second.service == service; });
  std::erase_if(waiting_, [&](const auto& entry) { return entry.second.service == service; });
}

}  // namespace tolvi
