#pragma once

#include <string>

#include "main/event_queue.h"
#include "update/update_status.h"

namespace tolvi {

/// Starts the update checker on a detached thread: the manifest address is
/// taken from the environment now, the first check runs at once and then one
/// every six hours, and every newer release is posted as UpdateChanged.
void start_update_checker(LoopSender sender);

/// Starts an installer for `offer` on a detached thread. It ends by posting
/// either QuitForUpdate (the swap script runs) or UpdateChanged with the
/// offer marked failed, after one "update: " line on standard error.
void start_installer(UpdateStatus offer, LoopSender sender);

}  // namespace tolvi
