/*
 * Checks the two halves of handling a fatal log message: is_fatal_log decides from GLib's level
 * flags whether the message ends the process, and fatal_log_line makes the line that reports it.
 */
#include "app/silence.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

TEST(IsFatalLog, ErrorsAndLevelsFlaggedFatalEndTheProcessOthersDoNot) {
  struct Case {
    const char* what;
    unsigned level_flags;
    bool expected;
  };
  // An error is fatal with or without the fatal flag. Any other level here becomes fatal only
  // through LOG_FLAG_FATAL or LOG_FLAG_RECURSION, so a plain critical message is not.
  const Case cases[] = {
      {"error", LOG_LEVEL_ERROR, true},
      {"error flagged fatal, as g_log passes it", LOG_LEVEL_ERROR | LOG_FLAG_FATAL, true},
      {"critical", LOG_LEVEL_CRITICAL, false},
      {"critical under a fatal mask", LOG_LEVEL_CRITICAL | LOG_FLAG_FATAL, true},
      {"warning", LOG_LEVEL_WARNING, false},
      {"warning under fatal-warnings", LOG_LEVEL_WARNING | LOG_FLAG_FATAL, true},
      {"message", LOG_LEVEL_MESSAGE, false},
      {"info", LOG_LEVEL_INFO, false},
      {"debug", LOG_LEVEL_DEBUG, false},
      {"a warning while logging", LOG_LEVEL_WARNING | LOG_FLAG_RECURSION, true},
      {"no level", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, is_fatal_log(c.level_flags));
  }
}

TEST(FatalLogLine, NamesTheDomainAndKeepsTheMessageOnOneLine) {
  struct Case {
    std::string domain;
    std::string message;
    std::string expected;
  };
  // Each control byte becomes one blank, so "\r\n" leaves two at the end, and DEL is replaced as
  // well. Bytes of UTF-8 text pass unchanged. An empty domain also drops the " in " before it.
  const Case cases[] = {
      {"GLib-GIO", "No GSettings schemas are installed on the system",
       "tolvi: fatal error in GLib-GIO: No GSettings schemas are installed on the system"},
      {"", "readPIDFromPeer: Unexpected short read from PID socket.",
       "tolvi: fatal error: readPIDFromPeer: Unexpected short read from PID socket."},
      {"Gtk", "first line\nsecond line\r\n", "tolvi: fatal error in Gtk: first line second line  "},
      {"a\tb", "bell\x07 and delete\x7f", "tolvi: fatal error in a b: bell  and delete "},
      {"", "", "tolvi: fatal error: "},
      {"WebKit", "caf\xc3\xa9 \xe2\x80\xa6",
       "tolvi: fatal error in WebKit: caf\xc3\xa9 \xe2\x80\xa6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.expected, fatal_log_line(c.domain, c.message));
  }
}

}  // namespace
}  // namespace tolvi
