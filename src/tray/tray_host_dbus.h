#pragma once

namespace tolvi {

/// Whether a status-notifier watcher (a tray host) owns its name; any
/// failure counts as no. Blocks the main thread until the bus daemon itself
/// answers from its name table (it waits for no other program); the main
/// thread's one connection is opened on first use.
bool tray_host_present();

/// How long a start waits for the watcher to say whether a panel shows tray
/// items.
inline constexpr int TRAY_HOST_ANSWER_WAIT_MS = 1000;

/// Whether a panel shows tray items now: a status-notifier watcher runs and
/// its IsStatusNotifierHostRegistered is true. A watcher that does not
/// answer within TRAY_HOST_ANSWER_WAIT_MS, or any failure, counts as no, so
/// that a window kept out of sight can always be reached. Blocks the main
/// thread; asked once, at the start.
bool tray_host_registered();

}  // namespace tolvi
