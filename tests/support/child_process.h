#pragma once

// Child processes of a test: one way to start a program (its own process
// group, an environment of the test's choosing, captured output), wait for it
// and end it with everything it started; a command run to its end; the
// process table; and polling for a condition.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "files.h"

namespace test_support {

using namespace std::chrono_literals;

/// Upper bound for anything a test waits for that should happen soon.
inline constexpr std::chrono::milliseconds DEFAULT_TIMEOUT = 20s;

/// How a child process ended.
struct ExitStatus {
  bool exited = false;  // false: killed by a signal
  int code = 0;         // exit code, or the signal number when !exited

  static ExitStatus with_code(int c) { return {true, c}; }
  static ExitStatus by_signal(int s) { return {false, s}; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

/// What to start and how.
struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no "/"
  std::vector<std::string> env;   // the child's whole environment, "NAME=value"
  /// Standard error goes to this file (created; truncated unless
  /// append_stderr); else to /dev/null, or to this process's standard error
  /// with inherit_stderr.
  std::optional<std::filesystem::path> stderr_path;
  bool append_stderr = false;
  bool inherit_stderr = false;
  /// Standard output becomes a pipe readable through Subprocess::stdout_fd().
  bool capture_stdout = false;
  /// Standard input becomes a pipe writable through Subprocess::stdin_fd();
  /// else it is /dev/null.
  bool pipe_stdin = false;
  /// The child's working directory; this process's when absent.
  std::optional<std::filesystem::path> working_directory;
  /// Descriptors of this process handed to the child under another number
  /// (this process's fd, the child's fd), e.g. a pipe for -displayfd.
  std::vector<std::pair<int, int>> pass_fds;
  /// The child's file-mode creation mask; unchanged when absent.
  std::optional<mode_t> umask;
  /// Standard descriptors (0, 1, 2) the child starts without, after the
  /// above are in place.
  std::vector<int> closed_fds;
};

/// One child process that leads its own process group and ends when this
/// process dies. The destructor ends the whole group (SIGTERM, then SIGKILL)
/// and reaps what it can, so helpers the child started (WebKit's web and
/// network processes) go too.
class Subprocess {
 public:
  /// Starts the child; throws std::runtime_error when it cannot be started.
  explicit Subprocess(const SpawnOptions& options);
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }
  /// The read end of the child's standard output (capture_stdout), else -1.
  int stdout_fd() const { return stdout_fd_; }
  /// The write end of the child's standard input (pipe_stdin), else -1.
  int stdin_fd() const { return stdin_fd_; }

  /// Waits for the child itself to end; nullopt when it still runs after
  /// `timeout`.
  std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout);
  /// Whether the child itself still runs.
  bool is_running();
  /// Ends every process of the group, waiting at most a few seconds. When
  /// the child has already ended, the rest of the group is first given a few
  /// seconds to end by itself.
  void terminate_group();
  /// The child's peak resident set in KiB (with that of the descendants it
  /// waited for), once terminate_group has reaped it.
  std::optional<long> peak_rss_kib() const { return peak_rss_kib_; }

 private:
  /// Whether a process of the group other than the child itself still runs.
  bool helpers_alive();

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int stdin_fd_ = -1;
  std::optional<ExitStatus> status_;
  std::optional<long> peak_rss_kib_;
  bool reaped_ = false;
};

/// A daemon that reports one line on its descriptor 3 once it is ready
/// (Xvfb's display number, dbus-daemon's address), with its standard error in
/// a log of a temporary directory of its own; ended with its group on
/// destruction.
class ReportingDaemon {
 public:
  /// Starts the command line `argv_in(dir)` with PATH only and waits for its
  /// line; throws std::runtime_error with the log when none comes.
  ReportingDaemon(
      const std::string& name,
      const std::function<std::vector<std::string>(const std::filesystem::path&)>& argv_in);

  /// The line it reported.
  const std::string& reported() const { return reported_; }

 private:
  TempDir dir_;
  std::unique_ptr<Subprocess> process_;
  std::string reported_;
};

/// Reads one line (without the line feed) from `fd`, waiting at most
/// `timeout`; nullopt on timeout or end of file before a line feed. Reads
/// byte by byte, so nothing after the line is taken from `fd`.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout);

/// What a short command printed and how it ended.
struct CommandResult {
  std::optional<ExitStatus> status;  // nullopt: still running at the time-out (then killed)
  std::string out;
  std::string err;

  /// Whether the command ended with status 0.
  explicit operator bool() const { return status == ExitStatus::with_code(0); }
};
/// This process's own environment, "NAME=value".
std::vector<std::string> current_environment();
/// Runs `argv` with the environment `env` to its end, at most `timeout`.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env = current_environment(),
                          std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);

/// This process's PATH, or the usual one when it has none.
std::string search_path();

/// Calls `done` until it returns true or `timeout` has passed; true when it did.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = DEFAULT_TIMEOUT,
                std::chrono::milliseconds interval = 20ms);

/// One process as /proc/PID/stat shows it.
struct ProcessInfo {
  pid_t pid = 0;
  char state = 0;  // 'R', 'S', 'Z', ...
  pid_t parent = 0;
  pid_t group = 0;
};
/// Every process of the machine.
std::vector<ProcessInfo> process_table();
/// The processes whose parent is this process, by id.
std::vector<pid_t> child_processes();
/// Reaps finished children and kills (SIGKILL) and reaps the rest, until
/// none is left; returns how many were still running.
int kill_child_processes();

}  // namespace test_support
