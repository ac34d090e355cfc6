#pragma once

// Real processes for end-to-end tests: a virtual X display, a sandboxed
// desktop (home, XDG directories, a recording default application) and the
// tolvi executable itself, beside the private session bus and the child
// processes of the test-support library. Every piece starts what it needs in
// its constructor and ends it, process group and all, in its destructor, so a
// failing test leaves nothing behind.

#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/private_bus.h"

namespace e2e {

using namespace std::chrono_literals;

using test_support::DEFAULT_TIMEOUT;
using test_support::ExitStatus;
using test_support::PrivateBus;
using test_support::read_file;
using test_support::read_line;
using test_support::SpawnOptions;
using test_support::Subprocess;
using test_support::TempDir;
using test_support::wait_until;
using test_support::write_file;

/// The address of the Unix socket at `path`; throws when the path is too
/// long for one.
sockaddr_un unix_socket_address(const std::filesystem::path& path);

/// How long a test keeps watching for something that must not happen, once a
/// later positive control has shown that the thing would have happened by now.
inline constexpr std::chrono::milliseconds SETTLE_TIME = 500ms;

/// An Xvfb server on a free display (-displayfd), 1280x1024x24, no TCP.
class Xvfb : public test_support::ReportingDaemon {
 public:
  Xvfb();

  /// The value for DISPLAY, e.g. ":1".
  std::string display() const { return ":" + reported(); }
};

/// The Xvfb that the test binary shares between its tests, started by the
/// gtest environment in main(); throws when there is none.
const Xvfb& shared_xvfb();
/// Starts the shared Xvfb before the first test and ends it after the last.
void register_xvfb_environment();

/// A user's desktop in a temporary directory: home, the XDG directories
/// (runtime directory with mode 0700), and a default application for http,
/// https and mailto addresses and for folders that only records the address
/// it was given.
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
  /// Standard descriptors (0, 1, 2) tolvi starts without.
  std::vector<int> closed_fds{};
  /// A descriptor of the test that tolvi gets as its standard error instead
  /// of the captured file (which then stays empty).
  std::optional<int> stderr_fd{};
  /// The program started instead of the build's tolvi, e.g. a copy of it
  /// installed in the sandbox's home.
  std::optional<std::filesystem::path> executable{};
  /// The arguments after the program's name.
  std::vector<std::string> args{};
};

/// The clean environment tolvi runs in ("NAME=value"): the sandbox, the
/// display, the private bus, NO_AT_BRIDGE=1, an update address on which
/// nothing listens, and the options' server address and changes.
std::vector<std::string> tolvi_environment(const DesktopSandbox& sandbox,
                                           const std::string& display,
                                           const std::string& bus_address,
                                           const TolviOptions& options);

/// The tolvi executable under test, started in its own process group with
/// tolvi_environment. Standard error is captured to a file.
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
