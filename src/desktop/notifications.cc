/*
 * Builds the arguments of Notify calls for page notifications and downloads, and keeps under one
 * mutex the record of what is on screen. That record decides which notification a new one replaces
 * and what a click opens. The id to replace is looked up before the call, and the id the service
 * returns is recorded after it with shown, shown_file or shown_saved. Later signals find their
 * entry by that id and are ignored when they come from another connection than the one recorded.
 */
#include "desktop/notifications.h"

#include "base/product.h"
#include "base/translate.h"
#include "desktop/activation_token.h"

namespace tolvi {
namespace {

// Without a NUL, find returns npos and substr keeps the whole text.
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

NotificationFields download_notification_fields(std::string_view name, bool is_saved,
                                                bool is_short_of_space) {
  std::string body(name);
  // The lack of space matters only for a failed download; a saved one ignores the flag.
  if (!is_saved && is_short_of_space) {
    body += '\n';
    body += tr("Im Download-Ordner ist nicht genug Speicherplatz frei.");
  }
  // Goes through notification_fields for the shared name, icon, hints and NUL cut. Its default
  // action is meant for an assistant, so it is replaced or removed below.
  NotificationFields fields = notification_fields(
      {.title = is_saved ? tr("Download abgeschlossen") : tr("Download fehlgeschlagen"),
       .body = std::move(body),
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

NotificationFields saved_downloads_fields(const std::vector<std::string>& names,
                                          std::uint32_t replaces_id) {
  // back() must not be called on an empty vector, hence the fallback to an empty name. For a
  // single name these fields are already the result, apart from the id.
  NotificationFields fields = download_notification_fields(names.empty() ? "" : names.back(), true);
  fields.replaces_id = replaces_id;
  if (names.size() < 2) return fields;
  fields.summary =
      tr_count("%d Download abgeschlossen", "%d Downloads abgeschlossen", names.size());
  fields.body.clear();
  // With 7 names and a limit of 5, first is 2: the names at 2 to 6 are listed and the two oldest
  // left out, while the summary still counts 7.
  const std::size_t first = names.size() > MAX_NAMES_LISTED ? names.size() - MAX_NAMES_LISTED : 0;
  for (std::size_t i = first; i < names.size(); ++i) {
    if (!fields.body.empty()) fields.body += '\n';
    fields.body += up_to_nul(names[i]);
  }
  return fields;
}

// A single pass over the input, so the ampersand that starts each inserted entity is not escaped
// again. The bytes of multi-byte UTF-8 characters match no case and pass through unchanged.
std::string markup_escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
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
  // Two records with different lifetimes: this one survives a click or a close, so the id can
  // still be named for replacement, while the waiting entry ends with either.
  last_by_bot_[bot] = Shown{id, service};
  waiting_[id] = Waiter{bot, service};
}

void ShownNotifications::activation_token(std::uint32_t id, std::string token,
                                          const std::string& sender) {
  std::lock_guard lock(mutex_);
  auto found = waiting_.find(id);
  if (found == waiting_.end() || found->second.service != sender) return;
  // An invalid token also clears one kept earlier, so the click never carries an outdated token.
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
  // The strings are moved out before the erase destroys the entry that holds them. A second signal
  // for the same id then finds nothing.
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
  // Matching on the service name keeps entries that a successor on the bus has already been given.
  std::erase_if(last_by_bot_, [&](const auto& entry) { return entry.second.service == service; });
  std::erase_if(waiting_, [&](const auto& entry) { return entry.second.service == service; });
  // The group must go as well: a new service may hand out the same number, and saved_download
  // would then find it in waiting_ and replace an unrelated notification.
  if (saved_group_ && saved_group_->service == service) saved_group_.reset();
}

// Only computes the list and the id. The group changes when shown_saved is called with the result,
// so a notification that was not shown leaves no trace here.
ShownNotifications::SavedDownloads ShownNotifications::saved_download(const std::string& name,
                                                                      Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  // Only a notification still on screen, told of recently, is updated: one
  // the user closed is not brought back.
  if (!saved_group_ || now - saved_group_->last_saved > SAVED_DOWNLOADS_WINDOW ||
      now < saved_group_->last_saved || !waiting_.contains(saved_group_->id)) {
    // A list of just this name and id 0 start a new group. A click ends the waiting entry just as
    // a close does, so a download saved after a click lands here too.
    return {{name}, 0};
  }
  SavedDownloads saved{saved_group_->names, saved_group_->id};
  saved.names.push_back(name);
  return saved;
}

void ShownNotifications::shown_saved(std::uint32_t id, std::vector<std::string> names,
                                     const std::string& file, const std::string& service,
                                     Clock::time_point now) {
  std::lock_guard lock(mutex_);
  waiting_[id] = Waiter{.bot = {}, .service = service, .file = file};
  // The time is renewed with each update, so the window slides: files saved at 0, 4 and 8 seconds
  // share one notification, although the first and last are 8 seconds apart.
  saved_group_ = SavedGroup{id, service, std::move(names), now};
}

}  // namespace tolvi
