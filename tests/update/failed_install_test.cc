// The one line a start writes for the swap script's account of a failed
// install.sh.
#include "update/failed_install.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvi {
namespace {

TEST(FailedInstall, AccountBecomesOneHarmlessLine) {
  struct Case {
    const char* name;
    std::string log;
    std::string line;
  };
  const Case cases[] = {
      {"last line of the output",
       "0.4.0\ncopying files\ninstall.sh: No space left on device\n\n1\n",
       "update: installing 0.4.0 failed: install.sh: No space left on device"},
      {"blank lines and carriage returns after it",
       "0.4.0\nfirst\r\nNo space left on device \r\n\n \t\n1\n",
       "update: installing 0.4.0 failed: No space left on device"},
      {"no output", "0.4.0\n\n1\n", "update: installing 0.4.0 failed with status 1"},
      {"only blank output", "0.4.0\n  \n\n2\n", "update: installing 0.4.0 failed with status 2"},
      {"version and status only", "0.4.0\n1", "update: installing 0.4.0 failed with status 1"},
      {"no more than a version", "0.4.0", "update: installing 0.4.0 failed"},
      {"escape sequences and a bell in the output", "0.4.0\n\x1b[2J\x1b]0;owned\x07 gone\n1\n",
       "update: installing 0.4.0 failed: \\x1b[2J\\x1b]0;owned\\x07 gone"},
      {"a version with control characters", "0.4\x1b[1m\r\nNo space\n1\n",
       "update: installing 0.4\\x1b[1m\\x0d failed: No space"},
      {"an end cut inside a character, and C1 controls",
       "0.4.0\n\xa9 2024\nZu wenig Speicherplatz \xc2\x9b\xc3\n1\n",
       "update: installing 0.4.0 failed: Zu wenig Speicherplatz \\u009b\\xc3"},
      {"UTF-8 kept", "0.4.0\nKein Speicherplatz mehr auf dem Gerät\n\n1\n",
       "update: installing 0.4.0 failed: Kein Speicherplatz mehr auf dem Gerät"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line, failed_install_line(c.log));
  }
}

// The directory is given without a trailing slash, and the file name is joined with one.
TEST(FailedInstall, AccountLiesInTheDataDirectory) {
  EXPECT_EQ("/home/u/.local/share/tolvi/update-failure.log",
            failed_install_log_path("/home/u/.local/share/tolvi"));
}

}  // namespace
}  // namespace tolvi
