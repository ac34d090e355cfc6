#pragma once

#include <string>

#include "window/remembered_state.h"

namespace tolvi {

/// The file in the data directory that keeps what one run leaves for the
/// next.
std::string state_file_path(const std::string& data_dir);

/// The state the last run left in `path`. A missing, unreadable or oversized
/// file gives the defaults, silently: the state is a convenience, never a
/// reason to fail.
RememberedState read_remembered_state(const std::string& path);

/// Replaces `path` with `now` in one step (a new file renamed over the old
/// one, readable by this user only) unless it reads back the same as
/// `before`, the state the run started with. A failure leaves the old file
/// and says nothing.
void write_remembered_state(const std::string& path, const RememberedState& before,
                            const RememberedState& now);

}  // namespace tolvi
