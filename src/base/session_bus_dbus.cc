/*
 * Opens session-bus connections through GIO, asks the bus whether a name is owned, and ties a
 * signal subscription to an object's lifetime. A connection from open_session_bus belongs to the
 * caller, who can hand it to close_session_bus; main_thread_session_bus only lends a pointer that
 * it goes on owning. Failures to open or to get an answer come back as nullptr or nullopt, without
 * a reason.
 */
#include "base/session_bus_dbus.h"

#include <utility>

namespace tolvi {

GObjectPtr<GDBusConnection> open_session_bus() {
  // Why there is no bus does not matter to any caller: no GError is asked for.
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return nullptr;
  GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  // With exit-on-close off, losing the bus does not end the process.
  if (connection) g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  return connection;
}

void close_session_bus(GObjectPtr<GDBusConnection> connection) {
  if (!connection) return;
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
}

GDBusConnection* main_thread_session_bus() {
  // Opened once; a failure is remembered and never retried. The owner is
  // never destroyed: the connection stays open until the process ends.
  static GObjectPtr<GDBusConnection>* connection =
      new GObjectPtr<GDBusConnection>(open_session_bus());
  return connection->get();
}

std::optional<bool> name_has_owner(GDBusConnection* connection, const std::string& name) {
  // The timeout of -1 is GIO's default, so a bus that stays silent ends in nullopt too.
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  if (!reply) return std::nullopt;
  gboolean has_owner = FALSE;
  g_variant_get(reply.get(), "(b)", &has_owner);
  return has_owner != FALSE;
}

BusSubscription::BusSubscription(GDBusConnection* connection, guint subscription_id)
    : connection_(connection != nullptr ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr),
      subscription_id_(subscription_id) {}

BusSubscription::BusSubscription(BusSubscription&& other) noexcept
    : connection_(std::move(other.connection_)),
      subscription_id_(std::exchange(other.subscription_id_, 0)) {}

BusSubscription& BusSubscription::operator=(BusSubscription&& other) noexcept {
  if (this != &other) {
    // The old subscription must end before its connection and id are overwritten; afterwards
    // nothing could unsubscribe it.
    unsubscribe();
    connection_ = std::move(other.connection_);
    subscription_id_ = std::exchange(other.subscription_id_, 0);
  }
  return *this;
}

void BusSubscription::unsubscribe() {
  // Zeroing the id first makes a repeated call harmless, such as the destructor's after an
  // explicit one.
  const guint subscription_id = std::exchange(subscription_id_, 0);
  if (connection_ && subscription_id != 0) {
    g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_id);
  }
  connection_.reset();
}

}  // namespace tolvi
