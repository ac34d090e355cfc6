#pragma once

// Real processes for end-to-end tests: a virtual X display, a private session
// bus, a sandboxed desktop (home, XDG directories, a recording default
// application) and the tolvi executable itself. Every piece starts what it
// needs in its constructor and ends it, process group and all, in its
// destructor, so a failing test leaves nothing behind.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

/// Upper bound for anything a test waits for that should happen soon.
inline constexpr std::chrono::milliseconds DEFAULT_TIMEOUT = 20s;

/// How long a test keeps watching for something that must not happen, once a
/// later positive control has shown that the thing would have happened by now.
inline constexpr std::chrono::milliseconds SETTLE_TIME = 500ms;

/// How a child process ended.
struct ExitStatus {
  bool exited = false;  // false: killed by a signal
  int code = 0;         // exit code, or the signal number when !exited

  static ExitStatus with_code(int c) { return {true, c}; }
  static ExitStatus by_signal(int s) { return {false, s}; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

/// A directory made with mkdtemp and removed with everything in it on
/// destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "tolvi-e2e");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// What to start and how.
struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no "/"
  std::vector<std::string> env;   // the child's whole environment, "NAME=value"
  /// Standard error goes to this file (created or truncated); else /dev/null.
  std::optional<std::filesystem::path> stderr_path;
  /// Standard output becomes a pipe readable through Subprocess::stdout_fd().
  bool capture_stdout = false;
  /// Descriptors of this process handed to the child under another number
  /// (this process's fd, the child's fd), e.g. a pipe for -displayfd.
  std::vector<std::pair<int, int>> pass_fds;
  /// The child's file-mode creation mask; unchanged when absent.
  std::optional<mode_t> umask;
};

/// One child process that leads its own process group. The destructor ends
/// the whole group (SIGTERM, then SIGKILL) and reaps what it can, so helpers
/// the child started (WebKit's web and network processes) go too.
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

  /// Waits for the child itself to end; nullopt when it still runs after
  /// `timeout`.
  std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout);
  /// Whether the child itself still runs.
  bool is_running();
  /// Ends every process of the group, waiting at most a few seconds. When
  /// the child has already ended, the rest of the group is first given a few
  /// seconds to end by itself.
  void terminate_group();

 private:
  /// Whether a process of the group other than the child itself still runs.
  bool helpers_alive();

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::optional<ExitStatus> status_;
  bool reaped_ = false;
};

/// Reads one line (without the line feed) from `fd`, waiting at most
/// `timeout`; nullopt on timeout or end of file before a line feed.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout);

/// Calls `done` until it returns true or `timeout` has passed; true when it did.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = DEFAULT_TIMEOUT,
                std::chrono::milliseconds interval = 20ms);

/// The whole contents of a file, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

/// An Xvfb server on a free display (-displayfd), 1280x1024x24, no TCP.
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  /// The value for DISPLAY, e.g. ":1".
  const std::string& display() const { return display_; }

 private:
  TempDir dir_;
  std::unique_ptr<Subprocess> server_;
  std::string display_;
};

/// The Xvfb that the test binary shares between its tests, started by the
/// gtest environment in main(); throws when there is none.
const Xvfb& shared_xvfb();
/// Starts the shared Xvfb before the first test and ends it after the last.
void register_xvfb_environment();

/// A private session bus: dbus-daemon with a configuration of its own that
/// names no service directories, so nothing is ever activated on it.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  /// The value for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  std::unique_ptr<Subprocess> daemon_;
  std::string address_;
};

/// A user's desktop in a temporary directory: home, the XDG directories
/// (runtime directory with mode 0700), and a default application for http,
/// https and mailto addresses that only records the address it was given.
class DesktopSandbox {
 public:
  DesktopSandbox();

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path data_home() const { return root() / "data"; }
  std::filesystem::path config_home() const { return root() / "config"; }
  std::filesystem::path runtime_dir() const { return root() / "runtime"; }
  std::filesystem::path cache_home() const { return root() / "cache"; }

  /// HOME, TMPDIR and every XDG variable pointing into the sandbox.
  std::map<std::string, std::string> environment() const;

  /// Addresses the default application was started with, oldest first.
  std::vector<std::string> opened() const;
  /// Waits until the default application has been started `count` times in
  /// all; returns every address it recorded.
  std::vector<std::string> wait_for_opened(
      std::size_t count, std::chrono::milliseconds timeout = DEFAULT_TIMEOUT) const;

 private:
  std::filesystem::path opened_log() const { return root() / "opened.log"; }

  TempDir dir_;
};

/// How a test wants tolvi started.
struct TolviOptions {
  std::string server_url{};  // TOLVI_SERVER_URL; unset when the override says so
  /// Per-test changes to the environment: a value sets, nullopt unsets.
  std::map<std::string, std::optional<std::string>> env{};
  std::optional<mode_t> umask{};
};

/// The tolvi executable under test, started in its own process group with a
/// clean environment: the sandbox, the display, the private bus,
/// NO_AT_BRIDGE=1 and an update address on which nothing listens. Standard
/// error is captured to a file.
class TolviProcess {
 public:
  TolviProcess(const DesktopSandbox& sandbox, const std::string& display,
               const std::string& bus_address, const TolviOptions& options);

  pid_t pid() const { return process_->pid(); }
  std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout = DEFAULT_TIMEOUT) {
    return process_->wait_exit(timeout);
  }
  bool is_running() { return process_->is_running(); }
  /// Everything tolvi (and its WebKit processes) wrote to standard error.
  std::string standard_error() const;
  /// Ends tolvi and every process it started.
  void kill() { process_->terminate_group(); }

  static std::filesystem::path executable();

 private:
  std::filesystem::path stderr_path_;
  std::unique_ptr<Subprocess> process_;
};

}  // namespace e2e
