#pragma once

#include <chrono>
#include <variant>

namespace tolvi {

using Clock = std::chrono::steady_clock;

namespace loop {
/// Delivered once, before any other event.
struct Started {};
/// The deadline the handler last asked for has been reached.
struct TickDue {};
/// The process was asked to end (SIGTERM, SIGINT or SIGHUP). It may come
/// before loop::Started: ending needs nothing the start makes.
struct TerminationRequested {};
}  // namespace loop

/// Everything the event loop hands to its handler: its own three happenings
/// and the values posted to its queue.
template <typename Event>
using LoopEvent = std::variant<loop::Started, loop::TickDue, loop::TerminationRequested, Event>;

/// What the loop does after a call of the handler: sleep until a deadline
/// (or the next event), or end the process with a status.
struct LoopControl {
  enum class Mode { WaitUntil, Exit };
  Mode mode = Mode::WaitUntil;
  Clock::time_point deadline{};
  int exit_status = 0;

  void wait_until(Clock::time_point when) {
    mode = Mode::WaitUntil;
    deadline = when;
  }
  void exit(int status) {
    mode = Mode::Exit;
    exit_status = status;
  }
  bool is_ending() const { return mode == Mode::Exit; }
};

}  // namespace tolvi
