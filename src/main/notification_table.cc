/*
 * Keeps two maps for desktop notifications: the last id per assistant, read before a note is sent
 * so that it can replace the old one, and the waiting ids that a click may still open. An id goes
 * into both once the service has returned it. The waiting side compares a signal's sender with the
 * service stored for that id and ignores the signal when they differ.
 */
#include "main/notification_table.h"

#include "main/activation_token.h"

namespace tolvi {

std::uint32_t NotificationTable::replaces_id(const std::string& bot) const {
  std::lock_guard lock(mutex_);
  auto found = ids_.find(bot);
  return found == ids_.end() ? 0 : found->second.id;
}

void NotificationTable::store(const std::string& bot, std::uint32_t id, std::string service) {
  std::lock_guard lock(mutex_);
  ids_[bot] = Entry{id, std::move(service)};
}

void NotificationTable::forget_service(const std::string& service) {
  std::lock_guard lock(mutex_);
  std::erase_if(ids_, [&](const auto& entry) { return entry.second.service == service; });
}

std::size_t NotificationTable::size() const {
  std::lock_guard lock(mutex_);
  return ids_.size();
}

void NotificationWaiters::shown(std::uint32_t id, std::string bot, std::string service) {
  waiting_[id] = Waiter{std::move(bot), std::move(service)};
}

void NotificationWaiters::activation_token(std::uint32_t id, std::string token,
                                           const std::string& sender) {
  auto found = waiting_.find(id);
  if (found == waiting_.end() || found->second.service != sender) return;
  // An invalid token also wipes a valid one that came before it for this id.
  found->second.activation_token = is_valid_activation_token(token) ? std::move(token) : "";
}

std::optional<NotificationClick> NotificationWaiters::clicked(std::uint32_t id,
                                                              const std::string& key,
                                                              const std::string& sender) {
  auto found = waiting_.find(id);
  if (found == waiting_.end() || found->second.service != sender) return std::nullopt;
  // The strings are moved out before erase() destroys the entry they live in.
  NotificationClick click{std::move(found->second.bot), std::move(found->second.activation_token)};
  waiting_.erase(found);
  // Checked after the erase, so a signal with another key ends the wait as well, and a later
  // "default" for the same id finds nothing.
  if (key != DEFAULT_ACTION) return std::nullopt;
  return click;
}

std::optional<std::string> NotificationWaiters::action_invoked(std::uint32_t id,
                                                               const std::string& key,
                                                               const std::string& sender) {
  std::optional<NotificationClick> click = clicked(id, key, sender);
  if (!click) return std::nullopt;
  return std::move(click->bot);
}

void NotificationWaiters::closed(std::uint32_t id, const std::string& sender) {
  auto found = waiting_.find(id);
  if (found != waiting_.end() && found->second.service == sender) waiting_.erase(found);
}

void NotificationWaiters::service_gone(const std::string& service) {
  std::erase_if(waiting_, [&](const auto& entry) { return entry.second.service == service; });
}

}  // namespace tolvi
