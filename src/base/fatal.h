#pragma once

#include <source_location>

namespace tolvi {

/// Ends a start-up that cannot go on: prints the message with its source
/// location on standard error and exits with status 101.
[[noreturn]] void fatal(const char* message,
                        std::source_location where = std::source_location::current());

}  // namespace tolvi
