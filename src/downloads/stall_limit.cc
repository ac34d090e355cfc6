/*
 * Fixes the stall limit at compile time: a build-supplied count of milliseconds, or else
 * DOWNLOAD_STALL_LIMIT.
 */
#include "downloads/stall_limit.h"

#include "downloads/download.h"

namespace tolvi {

Clock::duration download_stall_limit() {
#ifdef TOLVI_DOWNLOAD_STALL_LIMIT_MS
  return std::chrono::milliseconds(TOLVI_DOWNLOAD_STALL_LIMIT_MS);
#else
  return DOWNLOAD_STALL_LIMIT;
#endif
}

}  // namespace tolvi
