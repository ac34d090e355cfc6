#pragma once

// A private directory tree per test (HOME, TMPDIR, a working directory and a
// place "outside" the updater's reach), the probe program run from it, and
// the clean-up of every process the test left behind.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace update_test {

using namespace std::chrono_literals;

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content, unsigned mode = 0644);
bool exists(const std::string& path);

/// Runs `command` (looked up on PATH) and waits; its standard output goes to
/// `output_file` when given, else to the null device, and its standard error
/// to the null device. True on exit status 0.
bool run_command(const std::vector<std::string>& command,
                 const std::optional<std::string>& output_file = std::nullopt);

void sleep_ms(int ms);

/// Polls `condition` until it holds or `timeout` passes.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    sleep_ms(20);
  }
  return true;
}

/// The processes whose parent is this process, by id.
std::vector<pid_t> child_processes();
/// Reaps finished children and kills (SIGKILL) and reaps the rest, until
/// none is left; returns how many were still running.
int kill_child_processes();

class Sandbox {
 public:
  /// A fresh, canonical directory under /tmp with home/, tmp/, cwd/ and
  /// outside/ in it.
  Sandbox();
  /// Kills what the test left running and removes the tree.
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return root_; }
  std::string home() const { return root_ + "/home"; }
  std::string tmp() const { return root_ + "/tmp"; }
  std::string cwd() const { return root_ + "/cwd"; }
  std::string outside() const { return root_ + "/outside"; }
  std::string installed_executable() const { return home() + "/.local/bin/tolvi"; }
  std::string stderr_file() const { return root_ + "/stderr.txt"; }

  /// Copies the probe program to `path` (by default HOME/.local/bin/tolvi).
  std::string install_probe(std::optional<std::string> path = std::nullopt) const;
  /// A clean environment: PATH, HOME, TMPDIR and the C locale, with `extra`
  /// ("NAME=value") added or replacing the variable of the same name.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
  /// A directory of links to the given commands of /usr/bin or /bin only, for
  /// PATH.
  std::string bin_with(const std::vector<std::string>& commands) const;

 private:
  std::string root_;
};

/// The probe program running as a child of the test, in the sandbox's
/// working directory, with its standard error in the sandbox's file.
class Probe {
 public:
  Probe(const Sandbox& sandbox, const std::string& executable,
        const std::vector<std::string>& arguments, const std::vector<std::string>& environment);
  /// Kills the probe if it still runs.
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  pid_t pid() const { return pid_; }
  /// The next line the probe printed, without its line feed.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = 30s);
  void send_line(const std::string& line);
  /// The exit status, or -1 after a signal; nullopt when still running.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 30s);

 private:
  pid_t pid_ = -1;
  int to_probe_ = -1;
  int from_probe_ = -1;
  std::string pending_;
};

/// The lines of a file, each without its line feed.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace update_test
