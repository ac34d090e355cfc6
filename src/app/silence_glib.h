#pragma once

namespace tolvi {

/// Keeps GLib, GTK and WebKit log messages of this process off standard
/// error: the shell logs nothing in normal operation. Call in main() right
/// after reserve_standard_error(), before GTK or WebKit is touched.
void silence_library_logging();

}  // namespace tolvi
