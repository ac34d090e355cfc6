#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace tolvi {

/// Whether a transfer keeps up a minimum speed, apart from any HTTP library:
/// an adapter feeds it the bytes received so far, now and then (at least
/// about once a second, also while nothing arrives), and fails the transfer
/// once it says so.
///
/// The transfer is too slow when, a whole window after its start, fewer than
/// min_bytes_per_second × window bytes arrived over the last window. The
/// watch keeps a few readings, at most one per sixteenth of the window, so
/// the last window it judges may reach back that much further.
class TransferWatch {
 public:
  using Clock = std::chrono::steady_clock;

  /// A transfer that starts at `start` with nothing received. A minimum of
  /// zero or an empty window never finds it too slow.
  TransferWatch(std::uint64_t min_bytes_per_second, std::chrono::milliseconds window,
                Clock::time_point start);

  /// Records `received` (all bytes so far, never fewer than before) at `now`
  /// (never earlier than before); true when the transfer is too slow.
  bool is_too_slow(Clock::time_point now, std::uint64_t received);

 private:
  struct Reading {
    Clock::time_point at;
    std::uint64_t received;
  };

  std::uint64_t min_bytes_per_second_;
  std::chrono::milliseconds window_;
  /// Oldest first; the first is the latest that lies a window or more back,
  /// once there is one.
  std::deque<Reading> readings_;
};

/// "less than <min> bytes per second over <seconds> s".
std::string too_slow_text(std::uint64_t min_bytes_per_second, std::chrono::seconds window);

}  // namespace tolvi
