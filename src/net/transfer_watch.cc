/*
 * Judges the speed of a transfer from a sliding queue of readings, each a time and the total bytes
 * by then, and works out a time limit for a whole transfer from its size bound. Each check first
 * drops readings that have aged out, compares the total with the oldest one left, then may add a
 * new reading. The two text functions only word the results.
 */
#include "net/transfer_watch.h"

#include <algorithm>
#include <limits>

namespace tolvi {

TransferWatch::TransferWatch(std::uint64_t min_bytes_per_second, std::chrono::milliseconds window,
                             Clock::time_point start)
    : min_bytes_per_second_(min_bytes_per_second), window_(window) {
  // The queue is never empty from here on, so front() and back() need no check.
  readings_.push_back({start, 0});
}

bool TransferWatch::is_too_slow(Clock::time_point now, std::uint64_t received) {
  if (min_bytes_per_second_ == 0 || window_.count() <= 0) return false;
  const Clock::time_point window_start = now - window_;
  // The latest reading at or before the window's start is the base.
  while (readings_.size() > 1 && readings_[1].at <= window_start) readings_.pop_front();
  const Reading& base = readings_.front();
  // False until the start itself lies a window back, so a slow beginning is not judged early.
  const bool whole_window = base.at <= window_start;
  // Unsigned: relies on totals that never fall.
  const std::uint64_t arrived = received - base.received;
  // arrived / window < min, in whole milliseconds; the product stays far
  // from overflowing for any speed and window a transfer may have.
  const bool too_slow =
      whole_window &&
      arrived * 1000 < min_bytes_per_second_ * static_cast<std::uint64_t>(window_.count());
  const std::chrono::milliseconds step = std::max(window_ / 16, std::chrono::milliseconds(1));
  // With a 16 s window, calls closer than 1 s to the last reading are judged but not stored.
  if (now - readings_.back().at >= step) readings_.push_back({now, received});
  return too_slow;
}

std::string too_slow_text(std::uint64_t min_bytes_per_second, std::chrono::seconds window) {
  return "less than " + std::to_string(min_bytes_per_second) + " bytes per second over " +
         std::to_string(window.count()) + " s";
}

std::optional<std::chrono::seconds> transfer_deadline(std::uint64_t max_bytes,
                                                      std::uint64_t min_average_bytes_per_second,
                                                      std::chrono::seconds connect_timeout) {
  if (min_average_bytes_per_second == 0) return std::nullopt;
  // Rounded up: 10 bytes at 4 per second take 3 s.
  const std::uint64_t transfer = max_bytes / min_average_bytes_per_second +
                                 (max_bytes % min_average_bytes_per_second != 0 ? 1 : 0);
  using Rep = std::chrono::seconds::rep;
  constexpr auto LONGEST = static_cast<std::uint64_t>(std::numeric_limits<Rep>::max());
  const auto connect = static_cast<std::uint64_t>(std::max<Rep>(connect_timeout.count(), 0));
  // Compared by subtraction so that the sum cannot wrap; connect is at most LONGEST.
  if (transfer > LONGEST - connect) return std::chrono::seconds(std::numeric_limits<Rep>::max());
  return std::chrono::seconds(static_cast<Rep>(connect + transfer));
}

std::string deadline_text(std::chrono::seconds deadline) {
  return "not finished within " + std::to_string(deadline.count()) + " s";
}

}  // namespace tolvi
