#pragma once

#include <memory>

#include "desktop/notifications.h"
#include "loop/event_queue.h"

namespace tolvi {

inline constexpr const char* NOTIFICATIONS_NAME = "org.freedesktop.Notifications";
inline constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
inline constexpr const char* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";

/// Shows the page's desktop notifications and turns clicks into OpenBot
/// events, with the activation token the service sent for the click. All
/// bus work happens on one worker thread with one connection of its own,
/// started with the first notification: a notification left on screen costs
/// a table entry, not a thread or a connection.
class NotificationService {
 public:
  explicit NotificationService(LoopSender sender);
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  /// Queues `note` for the worker; returns at once. Main thread.
  void show(const PageNotification& note);

  /// The worker thread's state (defined in the implementation).
  struct Worker;

 private:
  LoopSender sender_;
  /// Shared with the worker thread, which outlives this object at exit.
  std::shared_ptr<Worker> worker_;
};

}  // namespace tolvi
