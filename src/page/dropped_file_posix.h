#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "page/dropped_files.h"

namespace tolvi {

/// A dropped file opened once, without following a link anywhere on its
/// way and without waiting on a pipe or device, with what its handle said.
struct DroppedFileOpen {
  UniqueFd fd;
  OpenedFacts facts;
  /// Why the file is left out already: it could not be opened, or
  /// check_opened_file refused it. Then fd is closed.
  std::optional<DroppedRead> left_out;
};

/// Opens the dropped file at `path` for a drop with `allowance` bytes left.
/// Blocking: for a worker.
DroppedFileOpen open_dropped_file(const std::string& path, std::uint64_t allowance);

/// A dropped file's contents, or why it is left out (then contents is empty).
struct DroppedFileRead {
  DroppedRead outcome = DroppedRead::Unreadable;
  std::string contents;
};

/// Reads `opened` through its handle, at most dropped_read_limit(allowance)
/// bytes, giving up at `deadline`, and judges the read (judge_read).
/// Blocking: for a worker.
DroppedFileRead read_opened_file(const DroppedFileOpen& opened, std::uint64_t allowance,
                                 std::chrono::steady_clock::time_point deadline);

/// open_dropped_file, then read_opened_file.
DroppedFileRead read_dropped_file(const std::string& path, std::uint64_t allowance,
                                  std::chrono::steady_clock::time_point deadline);

}  // namespace tolvi
