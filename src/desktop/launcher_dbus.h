#pragma once

#include <cstdint>

#include "desktop/launcher.h"

namespace tolvi {

// Both calls block the main thread on the session bus, which is acceptable
// because neither waits for another program: the launcher entry's update is
// a signal whose send is only flushed to the local bus socket. The main
// thread's one connection is opened on first use; without a bus both do
// nothing.

/// Broadcasts the launcher-entry count for the desktop entry and waits until
/// it has been sent.
void publish_badge(std::uint32_t count);

/// Shows the progress of the downloads under way on the launcher entry, or
/// hides it; waits until it has been sent.
void publish_progress(const LauncherProgress& progress);

}  // namespace tolvi
