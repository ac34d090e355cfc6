#pragma once

#include <string_view>

#include "base/expected.h"

namespace tolvi {

/// What write_all says when the system takes no more bytes without a reason.
inline constexpr std::string_view SHORT_WRITE = "failed to write whole buffer";

/// Writes all of `bytes` to `fd`, resuming after interruptions and partial
/// writes; the system's text when a write fails.
Expected<void> write_all(int fd, std::string_view bytes);

}  // namespace tolvi
