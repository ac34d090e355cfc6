#pragma once

#include <gio/gio.h>

#include "main/glib_ptr.h"

namespace tolvi {

/// Opens a new, unshared connection to the session bus; nullptr when there
/// is none. Blocks; for worker threads (and the one shared main-thread
/// connection).
GObjectPtr<GDBusConnection> open_session_bus();

/// Closes and releases a connection opened with open_session_bus.
void close_session_bus(GObjectPtr<GDBusConnection> connection);

inline constexpr const char* NOTIFICATIONS_NAME = "org.freedesktop.Notifications";
inline constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
inline constexpr const char* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";

}  // namespace tolvi
