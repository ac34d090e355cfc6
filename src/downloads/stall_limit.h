#pragma once

#include "loop/event_loop.h"

namespace tolvi {

/// How long a running download may receive nothing before it fails:
/// DOWNLOAD_STALL_LIMIT. In a library of its own, so that a test build can
/// link a shorter one in front of it.
Clock::duration download_stall_limit();

}  // namespace tolvi
