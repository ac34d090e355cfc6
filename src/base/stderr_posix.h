#pragma once

#include <string_view>

namespace tolvi {

/// Keeps the process's standard error for the shell's own few messages and
/// points file descriptor 2 at /dev/null, so that the WebKit helper processes
/// (which inherit it and print media and sound-system diagnostics directly)
/// and libraries writing to it stay silent. Call once, first thing in main().
void reserve_standard_error();

/// Writes `line` and a line feed to the reserved standard error.
void write_error_line(std::string_view line);

}  // namespace tolvi
