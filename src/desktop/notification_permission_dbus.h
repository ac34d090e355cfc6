#pragma once

#include <cstdint>
#include <memory>

#include "desktop/notification_permission.h"

namespace tolvi {

/// Answers the page's notification permission requests: "granted" when the
/// notification service answers GetServerInformation, else "unsupported".
/// One worker thread with one bus connection of its own, started with the
/// first request, answers every request, so a page that asks ten thousand
/// times costs a queue entry per request, not a thread or a connection.
///
/// The worker is not the notification worker: a Notify call that hangs on a
/// stuck service would hold every permission answer behind it. Two workers
/// cost one thread and one connection more, once, and each stays a plain
/// loop of blocking calls.
class PermissionService {
 public:
  explicit PermissionService(PermissionReports reports);
  /// Lets the worker end once it has answered what is queued.
  ~PermissionService();
  PermissionService(const PermissionService&) = delete;
  PermissionService& operator=(const PermissionService&) = delete;

  /// Queues `request`; its answer follows through the reports. Returns at once (the
  /// queue's lock is never held across a bus call). Main thread.
  void check(const NotificationPermissionRequest& request);

  /// The worker thread's state (defined in the implementation).
  struct Worker;

 private:
  PermissionReports reports_;
  /// Shared with the worker thread, which may outlive this object.
  std::shared_ptr<Worker> worker_;
};

}  // namespace tolvi
