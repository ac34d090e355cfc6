#pragma once

#include <gio/gio.h>

#include <cstdint>

namespace tolvi {

/// The one session-bus connection of the main thread, opened on first use;
/// nullptr for the rest of the run when opening failed. Main thread only.
GDBusConnection* session_bus();

/// Broadcasts the launcher-entry count for the shell's desktop entry and
/// waits until it has been sent; does nothing without a session bus.
void publish_badge(std::uint32_t count);

/// Whether a status-notifier watcher (a tray host) owns its name; any
/// failure counts as no.
bool tray_host_present();

}  // namespace tolvi
