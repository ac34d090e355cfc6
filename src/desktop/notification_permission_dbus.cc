#include "desktop/notification_permission_dbus.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/session_bus_dbus.h"
#include "base/threads.h"
#include "desktop/notification_permission.h"
#include "desktop/notifications_dbus.h"

namespace tolvi {

/// The worker's side. `mutex` guards `queue` and `is_stopping`; `connection`
/// belongs to the worker thread.
struct PermissionService::Worker {
  explicit Worker(PermissionReports worker_reports) : reports(std::move(worker_reports)) {}

  void run();
  bool ask_service();
  bool call_server_information();

  const PermissionReports reports;
  std::mutex mutex;
  std::condition_variable wake;
  PermissionQueue queue;
  bool is_stopping = false;

  GObjectPtr<GDBusConnection> connection;
};

void PermissionService::Worker::run() {
  for (;;) {
    std::vector<NotificationPermissionRequest> batch;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] {
        batch = queue.take();
        return !batch.empty() || is_stopping;
      });
      if (batch.empty()) break;
    }
    const bool service_answered = ask_service();
    for (PermissionReply& reply : permission_replies(batch, service_answered)) {
      reports.answered(std::move(reply));
    }
  }
  close_session_bus(std::move(connection));
}

bool PermissionService::Worker::ask_service() {
  if (connection && !g_dbus_connection_is_closed(connection.get())) {
    if (call_server_information()) return true;
    // A bus that went away since the last call fails the call: try once more
    // on a new connection, in case the bus is back.
    if (!g_dbus_connection_is_closed(connection.get())) return false;
  }
  close_session_bus(std::move(connection));
  connection = open_session_bus();
  return connection && call_server_information();
}

bool PermissionService::Worker::call_server_information() {
  // A fresh call each time: a reply is never kept for later requests.
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection.get(), NOTIFICATIONS_NAME, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE,
      "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr));
  return reply != nullptr;
}

PermissionService::PermissionService(PermissionReports reports) : reports_(std::move(reports)) {}

PermissionService::~PermissionService() {
  if (!worker_) return;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->is_stopping = true;
  }
  worker_->wake.notify_one();
}

void PermissionService::check(const NotificationPermissionRequest& request) {
  if (!worker_) {
    worker_ = std::make_shared<Worker>(reports_);
    spawn_detached([worker = worker_] { worker->run(); });
  }
  bool must_wake = false;
  {
    std::lock_guard lock(worker_->mutex);
    must_wake = worker_->queue.add(request);
  }
  if (must_wake) worker_->wake.notify_one();
}

}  // namespace tolvi
