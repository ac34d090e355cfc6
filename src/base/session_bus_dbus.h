#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "base/glib_ptr.h"

namespace tolvi {

/// Opens a new, unshared connection to the session bus; nullptr when there
/// is none. Blocks; for worker threads (and the one shared main-thread
/// connection).
GObjectPtr<GDBusConnection> open_session_bus();

/// The one session-bus connection of the main thread, opened on first use
/// (blocking) and kept until the process ends; nullptr for the rest of the
/// run when opening failed. Main thread only.
GDBusConnection* main_thread_session_bus();

/// Closes and releases a connection opened with open_session_bus.
void close_session_bus(GObjectPtr<GDBusConnection> connection);

/// Whether `name` has an owner on the bus now (the bus daemon's
/// NameHasOwner); nullopt when the bus does not answer. Blocks until the bus
/// daemon answers.
std::optional<bool> name_has_owner(GDBusConnection* connection, const std::string& name);

/// One signal subscription on a bus connection, unsubscribed when this goes.
/// It keeps a reference to the connection, so the connection is still there
/// to unsubscribe from. Used on the thread that subscribed.
class BusSubscription {
 public:
  BusSubscription() = default;
  /// Takes over `subscription_id`, as g_dbus_connection_signal_subscribe
  /// returned it for `connection`.
  BusSubscription(GDBusConnection* connection, guint subscription_id);
  ~BusSubscription() { unsubscribe(); }
  BusSubscription(BusSubscription&& other) noexcept;
  BusSubscription& operator=(BusSubscription&& other) noexcept;
  BusSubscription(const BusSubscription&) = delete;
  BusSubscription& operator=(const BusSubscription&) = delete;

  /// Ends the subscription now; its callback is not called again.
  void unsubscribe();

 private:
  GObjectPtr<GDBusConnection> connection_;
  guint subscription_id_ = 0;
};

}  // namespace tolvi
