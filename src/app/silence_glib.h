#pragma once

namespace tolvi {

/// Keeps GLib, GTK and WebKit log messages of this process off standard
/// error: the shell logs nothing in normal operation. A message that ends
/// the process (is_fatal_log) is said in one line on the reserved standard
/// error first, and what the process would leave behind is removed
/// (run_fatal_cleanups). Call in main() right after reserve_standard_error(),
/// before GTK or WebKit is touched.
void silence_library_logging();

}  // namespace tolvi
