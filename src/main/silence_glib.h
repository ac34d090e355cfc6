#pragma once

namespace tolvi {

/// Keeps GLib, GTK and WebKit log messages of this process off standard
/// error: the shell logs nothing in normal operation. Call first in main().
void silence_library_logging();

}  // namespace tolvi
