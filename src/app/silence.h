#pragma once

// Which library log messages end the process, and the one line the shell
// says before such an end. Decisions and text only; silence_glib applies
// them.

#include <string>
#include <string_view>

namespace tolvi {

/// GLib's log level bits, as GLogLevelFlags has them (silence_glib checks
/// that they agree).
inline constexpr unsigned LOG_FLAG_RECURSION = 1u << 0;
inline constexpr unsigned LOG_FLAG_FATAL = 1u << 1;
inline constexpr unsigned LOG_LEVEL_ERROR = 1u << 2;
inline constexpr unsigned LOG_LEVEL_CRITICAL = 1u << 3;
inline constexpr unsigned LOG_LEVEL_WARNING = 1u << 4;
inline constexpr unsigned LOG_LEVEL_MESSAGE = 1u << 5;
inline constexpr unsigned LOG_LEVEL_INFO = 1u << 6;
inline constexpr unsigned LOG_LEVEL_DEBUG = 1u << 7;

/// Whether GLib ends the process after a message logged with `level_flags`:
/// one at the error level, one at any level flagged fatal (a fatal mask, or
/// G_DEBUG=fatal-warnings), and one logged while logging.
bool is_fatal_log(unsigned level_flags);

/// The line said before a fatal library message ends the process:
/// "tolvi: fatal error in <domain>: <message>", or without "in <domain>"
/// for a message without one. Line breaks and other control characters in
/// either become spaces, so that it stays one line.
std::string fatal_log_line(std::string_view domain, std::string_view message);

}  // namespace tolvi
