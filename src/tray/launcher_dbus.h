#pragma once

#include <cstdint>

namespace tolvi {

// Both calls block the main thread on the session bus, which is acceptable
// because neither waits for another program: the badge is a signal whose
// send is only flushed to the local bus socket, and NameHasOwner is answered
// by the bus daemon itself from its own name table. The main thread's one
// connection is opened on first use; without a bus both do nothing.

/// Broadcasts the launcher-entry count for the shell's desktop entry and
/// waits until it has been sent; does nothing without a session bus.
void publish_badge(std::uint32_t count);

/// Shows the progress of the downloads under way on the launcher entry
/// (`fraction` from 0 to 1), or hides it; waits until it has been sent.
void publish_progress(double fraction, bool is_visible);

/// Whether a status-notifier watcher (a tray host) owns its name; any
/// failure counts as no.
bool tray_host_present();

}  // namespace tolvi
