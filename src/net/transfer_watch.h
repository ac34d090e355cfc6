#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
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

/// How long a whole transfer of a body of at most `max_bytes` may take:
/// `connect_timeout` for the connection, then the bound at an average of
/// `min_average_bytes_per_second`, rounded up to whole seconds. The speed
/// floor alone lets a host that sends just enough keep a transfer going for
/// as long as the bound lasts at that floor (days for a large bound); this
/// ends it in proportion to the bound. nullopt (no deadline) for an average
/// of zero; a deadline too large for the clock is the largest one it holds.
std::optional<std::chrono::seconds> transfer_deadline(std::uint64_t max_bytes,
                                                      std::uint64_t min_average_bytes_per_second,
                                                      std::chrono::seconds connect_timeout);

/// "not finished within <seconds> s".
std::string deadline_text(std::chrono::seconds deadline);

}  // namespace tolvi
