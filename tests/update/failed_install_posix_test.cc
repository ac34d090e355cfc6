// Taking the account of a failed install from the data directory: read once,
// then gone, and only from a regular file.
#include "update/failed_install_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "sandbox.h"
#include "update/failed_install.h"

namespace update_test {
namespace {

namespace fs = std::filesystem;

TEST(TakeFailedInstallReport, ReportsARegularFileOnceAndRemovesWhatElseHoldsTheName) {
  struct Case {
    const char* name;
    // Puts something, or nothing, at the log path before the report is taken.
    std::function<void(Sandbox&, const std::string& log)> arrange;
    std::optional<std::string> line;
  };
  // Opening a pipe for reading normally blocks until a writer comes, so the last row would hang if
  // the file's kind were found out only after such an open.
  const Case cases[] = {
      {"no account", [](Sandbox&, const std::string&) {}, std::nullopt},
      {"an account",
       [](Sandbox&, const std::string& log) { write_file(log, "0.3.1\nNo space\n1\n", 0600); },
       "update: installing 0.3.1 failed: No space"},
      {"a symbolic link to someone's file",
       [](Sandbox& s, const std::string& log) {
         // Holds a valid account, so following the link would yield a line and fail the test.
         write_file(s.outside() + "/theirs", "0.3.1\nnot yours to read\n1\n");
         fs::create_symlink(s.outside() + "/theirs", log);
       },
       std::nullopt},
      {"a pipe nobody writes to",
       [](Sandbox&, const std::string& log) { ASSERT_EQ(0, mkfifo(log.c_str(), 0600)); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sandbox;
    const std::string data_dir = sandbox.home() + "/.local/share/tolvi";
    fs::create_directories(data_dir);
    const std::string log = tolvi::failed_install_log_path(data_dir);
    c.arrange(sandbox, log);
    EXPECT_EQ(c.line, tolvi::take_failed_install_report(data_dir));
    // symlink_status looks at the name itself. Following the link would report on its target, and
    // a dangling link would pass as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(log)));
    // The first call removed the account, so a second one has nothing to report.
    EXPECT_EQ(std::nullopt, tolvi::take_failed_install_report(data_dir));
  }
  // What a link led to stays as it was.
  Sandbox sandbox;
  write_file(sandbox.outside() + "/theirs", "kept");
  // Here the sandbox's home serves directly as the data directory, and only the link may be
  // removed.
  fs::create_symlink(sandbox.outside() + "/theirs", tolvi::failed_install_log_path(sandbox.home()));
  EXPECT_EQ(std::nullopt, tolvi::take_failed_install_report(sandbox.home()));
  EXPECT_EQ("kept", read_file(sandbox.outside() + "/theirs"));
}

}  // namespace
}  // namespace update_test
