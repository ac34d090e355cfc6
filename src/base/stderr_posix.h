#pragma once

#include <string_view>

namespace tolvi {

/// Keeps the process's standard error for the shell's own few messages and
/// points file descriptor 2 at /dev/null, so that the WebKit helper processes
/// (which inherit it and print media and sound-system diagnostics directly)
/// and libraries writing to it stay silent. Call once in main(), right after
/// prepare_standard_streams().
void reserve_standard_error();

/// The descriptor that holds the standard error kept by
/// reserve_standard_error() (close-on-exec), or 2 before it or when there was
/// none to keep. Programs the shell runs for itself may be given it as their
/// standard error, so that their own reasons reach the user.
int reserved_standard_error();

/// Writes `line` and a line feed to the reserved standard error.
void write_error_line(std::string_view line);

}  // namespace tolvi
