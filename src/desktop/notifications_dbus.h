#pragma once

#include <memory>
#include <variant>

#include "desktop/notifications.h"

namespace tolvi {

inline constexpr const char* NOTIFICATIONS_NAME = "org.freedesktop.Notifications";
inline constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
inline constexpr const char* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";

/// Shows the page's desktop notifications and those of finished downloads,
/// and reports their clicks, with the activation token the service sent for
/// the click. All
/// bus work happens on one worker thread with one connection of its own,
/// started with the first notification: a notification left on screen costs
/// a table entry, not a thread or a connection.
class NotificationService {
 public:
  explicit NotificationService(NotificationReports reports);
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  /// What a notification tells of.
  using Notice = std::variant<PageNotification, DownloadNotice>;

  /// Queue the notification for the worker and return at once. Main thread.
  void show(const PageNotification& note) { queue(note); }
  void show_download(const DownloadNotice& download) { queue(download); }

  /// The worker thread's state (defined in the implementation).
  struct Worker;

 private:
  void queue(Notice notice);

  NotificationReports reports_;
  /// Shared with the worker thread, which outlives this object at exit.
  std::shared_ptr<Worker> worker_;
};

}  // namespace tolvi
