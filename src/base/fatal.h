#pragma once

#include <source_location>

namespace tolvi {

/// Ends the process when it cannot go on, from any thread: prints the message
/// with its source location on standard error, removes what a fatal end
/// would leave behind (run_fatal_cleanups) and exits at once with status
/// 101, without running exit handlers or destructors. Used at start-up, and
/// at run time when a thread cannot be started (spawn_detached).
[[noreturn]] void fatal(const char* message,
                        std::source_location where = std::source_location::current());

}  // namespace tolvi
