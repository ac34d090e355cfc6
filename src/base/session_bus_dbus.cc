#include "base/session_bus_dbus.h"

namespace tolvi {

GObjectPtr<GDBusConnection> open_session_bus() {
  GError* raw_error = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!address) return nullptr;
  raw_error = nullptr;
  GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error));
  error.reset(raw_error);
  if (connection) g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
  return connection;
}

void close_session_bus(GObjectPtr<GDBusConnection> connection) {
  if (!connection) return;
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
}

}  // namespace tolvi
