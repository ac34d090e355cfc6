#pragma once

namespace tolvi {

/// Whether a status-notifier watcher (a tray host) owns its name; any
/// failure counts as no. Blocks the main thread until the bus daemon itself
/// answers from its name table (it waits for no other program); the main
/// thread's one connection is opened on first use.
bool tray_host_present();

}  // namespace tolvi
