// The script that swaps the installed shell for the new one, run by the real
// sh with a release tree's install.sh, and its command line.
#include "update/swap_script.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sandbox.h"
#include "update/failed_install.h"
#include "update/failed_install_posix.h"

namespace update_test {
namespace {

namespace fs = std::filesystem;

TEST(SwapScript, CommandLineIsScriptPidPrefixRootWorkDirectoryLogAndVersion) {
  const std::vector<std::string> expected = {"sh",
                                             "/tmp/tolvi-update-0.3.1/swap.sh",
                                             "4242",
                                             "/home/u/.local",
                                             "/tmp/tolvi-update-0.3.1/Tolvi",
                                             "/tmp/tolvi-update-0.3.1",
                                             "/home/u/.local/share/tolvi/update-failure.log",
                                             "0.3.1"};
  EXPECT_EQ(expected,
            tolvi::swap_command("/tmp/tolvi-update-0.3.1", 4242, "/home/u/.local",
                                "/home/u/.local/share/tolvi/update-failure.log", "0.3.1"));
  // The version is the account's whole first line.
  EXPECT_EQ("0.3_1_x",
            tolvi::swap_command("/w", 1, "/p", "/l", std::string("0.3\n1\0x", 7)).back());
}

/// A process id that no longer runs: a child that has ended and been reaped.
pid_t ended_pid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

/// The swap script in a sandbox: a release tree whose install.sh is given,
/// an installed shell that notes its start and writes one line to its
/// standard error, and a data directory with a blank in its path.
struct Swap {
  Sandbox sandbox;
  std::string work = sandbox.tmp() + "/tolvi-update-0.3.1";
  std::string prefix = sandbox.home() + "/.local";
  std::string data_dir = sandbox.home() + "/my data/tolvi";
  std::string log = tolvi::failed_install_log_path(data_dir);
  std::string started = sandbox.root() + "/shell-started";
  std::string errors = sandbox.root() + "/swap-stderr.txt";

  explicit Swap(const std::string& install_sh) {
    write_file(work + "/Tolvi/install.sh", install_sh);
    write_file(work + "/swap.sh", std::string(tolvi::SWAP_SCRIPT));
    write_file(prefix + "/bin/tolvi",
               "#!/bin/sh\necho 'the shell writes this' >&2\necho started > '" + started + "'\n",
               0755);
    fs::create_directories(data_dir);
  }

  /// Runs the script to its end and waits for the shell it starts.
  void run() {
    test_support::SpawnOptions options;
    options.argv = tolvi::swap_command(work, ended_pid(), prefix, log, "0.3.1");
    options.env = sandbox.environment();
    options.stderr_path = errors;
    options.working_directory = sandbox.cwd();
    test_support::Subprocess script(options);
    const std::optional<test_support::ExitStatus> status = script.wait_exit(20s);
    EXPECT_TRUE(status.has_value());
    // The shell runs in the script's group, which is given time to end.
    script.terminate_group();
    EXPECT_TRUE(wait_until([&] { return exists(started); }));
    EXPECT_FALSE(exists(work));
    EXPECT_FALSE(exists(log + ".new"));
    // The shell has the script's standard error, which nothing else used.
    EXPECT_EQ("the shell writes this\n", read_file(errors));
  }
};

TEST(SwapScript, FailedInstallShLeavesItsAccountAndTheOldShellReportsItOnce) {
  struct Case {
    const char* name;
    std::string install_sh;
    std::string account;
    std::string line;
  };
  // What the script's pipe carries for the long output: the output, then a
  // line feed and the status.
  const std::string long_stream = std::string(10000, 'x') + "\nthe last words\n\n1";
  const Case cases[] = {
      {"output on both streams",
       "echo 'copying files'\necho 'cp: No space left on device' >&2\nexit 1\n",
       "0.3.1\ncopying files\ncp: No space left on device\n\n1\n",
       "update: installing 0.3.1 failed: cp: No space left on device"},
      {"no output", "exit 3\n", "0.3.1\n\n3\n", "update: installing 0.3.1 failed with status 3"},
      {"output without a final line feed", "printf 'half a line'\nexit 1\n",
       "0.3.1\nhalf a line\n1\n", "update: installing 0.3.1 failed: half a line"},
      // sh says how its child ended, in the output.
      {"killed by a signal", "echo 'about to go'\nkill -KILL $$\n",
       "0.3.1\nabout to go\nKilled\n\n137\n", "update: installing 0.3.1 failed: Killed"},
      // Only the end is kept: 4096 bytes of the output and its status.
      {"long output", "printf '%10000s\\n' '' | tr ' ' x\necho 'the last words'\nexit 1\n",
       "0.3.1\n" + long_stream.substr(long_stream.size() - tolvi::INSTALL_OUTPUT_KEPT_BYTES) + "\n",
       "update: installing 0.3.1 failed: the last words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Swap swap(c.install_sh);
    swap.run();
    EXPECT_EQ(c.account, read_file(swap.log));
    EXPECT_EQ(c.line, tolvi::take_failed_install_report(swap.data_dir));
    EXPECT_FALSE(exists(swap.log));
    EXPECT_EQ(std::nullopt, tolvi::take_failed_install_report(swap.data_dir));
  }
}

TEST(SwapScript, SuccessfulInstallShRemovesAnAccountLeftFromBefore) {
  Swap swap("echo 'installed'\nexit 0\n");
  write_file(swap.log, "0.3.0\nold failure\n1\n");
  write_file(swap.log + ".new", "0.3.0\nhalf-wri");
  swap.run();
  EXPECT_FALSE(exists(swap.log));
  EXPECT_EQ(std::nullopt, tolvi::take_failed_install_report(swap.data_dir));
}

TEST(SwapScript, AccountThatCannotBeWrittenStillRestartsTheShell) {
  Swap swap("echo 'cp: No space left on device' >&2\nexit 1\n");
  fs::remove_all(swap.data_dir);
  swap.run();
  EXPECT_FALSE(exists(swap.data_dir));
}

}  // namespace
}  // namespace update_test
