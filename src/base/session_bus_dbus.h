#pragma once

#include <gio/gio.h>

#include "base/glib_ptr.h"

namespace tolvi {

/// Opens a new, unshared connection to the session bus; nullptr when there
/// is none. Blocks; for worker threads (and the one shared main-thread
/// connection).
GObjectPtr<GDBusConnection> open_session_bus();

/// Closes and releases a connection opened with open_session_bus.
void close_session_bus(GObjectPtr<GDBusConnection> connection);

}  // namespace tolvi
