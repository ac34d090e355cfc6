#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tolvi {

/// The key of a notification's default action: a click on the notification
/// itself.
inline constexpr std::string_view DEFAULT_ACTION = "default";

/// The notification id the desktop returned for the last notification shown
/// for each assistant, so that a newer one replaces it on screen. An entry is
/// overwritten by the assistant's next notification and dropped only when the
/// service that gave its id leaves the bus: a restarted service counts its
/// ids anew, and an old id would make it replace some other notification. In
/// the shell only the notification worker thread uses it, since every note is
/// shown from there; the lock keeps it correct for any number of threads (its
/// unit test shares one table between several) at the cost of one
/// uncontended lock per call. Every call locks for one lookup or one store
/// only, never across a bus call.
class NotificationTable {
 public:
  /// 0 when the assistant has no notification yet (0 asks for a new one).
  std::uint32_t replaces_id(const std::string& bot) const;
  /// `service` is the unique bus name of the service that returned `id`.
  void store(const std::string& bot, std::uint32_t id, std::string service = {});
  /// The service (a unique bus name) has left the bus: its ids mean nothing
  /// to the next one.
  void forget_service(const std::string& service);
  std::size_t size() const;

 private:
  struct Entry {
    std::uint32_t id;
    std::string service;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> ids_;
};

/// What a click on a notification opens.
struct NotificationClick {
  std::string bot;
  /// The activation token the service sent just before the click, for
  /// showing the window; empty when it sent none.
  std::string activation_token;
  bool operator==(const NotificationClick&) const = default;
};

/// The notifications on screen that a click may still open, keyed by the
/// desktop's notification id. A replacement keeps its id, so it takes the
/// place of the notification it replaces and one click opens the assistant
/// once. Signals count only from the connection that answered Notify, and a
/// service that leaves the bus takes its notifications along, so the map does
/// not grow across restarts of the service. Used by one thread only.
class NotificationWaiters {
 public:
  /// A new notification, or a replacement (which starts without a token).
  void shown(std::uint32_t id, std::string bot, std::string service);
  /// ActivationToken: kept for the click on that notification, which the
  /// service sends right after it. An invalid token (see
  /// is_valid_activation_token) counts as none.
  void activation_token(std::uint32_t id, std::string token, const std::string& sender);
  /// ActionInvoked: the assistant to open for a click (DEFAULT_ACTION), if
  /// any, with the token kept for that notification. Any signal from the
  /// service about a waiting id ends the wait, and its token goes with it.
  std::optional<NotificationClick> clicked(std::uint32_t id, const std::string& key,
                                           const std::string& sender);
  /// clicked() without the token: the assistant alone.
  std::optional<std::string> action_invoked(std::uint32_t id, const std::string& key,
                                            const std::string& sender);
  /// NotificationClosed: the notification is gone; nothing opens.
  void closed(std::uint32_t id, const std::string& sender);
  /// The connection `service` (a unique bus name) has left the bus: none of
  /// its notifications can be clicked any more.
  void service_gone(const std::string& service);
  std::size_t size() const { return waiting_.size(); }

 private:
  struct Waiter {
    std::string bot;
    std::string service;
    std::string activation_token{};
  };
  std::map<std::uint32_t, Waiter> waiting_;
};

}  // namespace tolvi
