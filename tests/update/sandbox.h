#pragma once

// A private directory tree per test (HOME, TMPDIR, a working directory and a
// place "outside" the updater's reach), the probe program run from it, and
// the clean-up of every process the test left behind.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"

namespace update_test {

using namespace std::chrono_literals;

using test_support::child_processes;
using test_support::exists;
using test_support::kill_child_processes;
using test_support::lines_of;
using test_support::read_file;
using test_support::run_command;
using test_support::wait_until;
using test_support::write_file;

class Sandbox {
 public:
  /// A fresh, canonical temporary directory with home/, tmp/, cwd/ and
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
  test_support::TempDir dir_;
  std::string root_;
};

/// The probe program running as a child of the test, in the sandbox's
/// working directory, with its standard error appended to the sandbox's file.
class Probe {
 public:
  Probe(const Sandbox& sandbox, const std::string& executable,
        const std::vector<std::string>& arguments, const std::vector<std::string>& environment);
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  pid_t pid() const { return process_.pid(); }
  /// The next line the probe printed, without its line feed.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = 30s);
  void send_line(const std::string& line);
  /// The exit status, or -1 after a signal; nullopt when still running. An
  /// ended probe is reaped at once, so that its pid is gone.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 30s);

 private:
  test_support::Subprocess process_;
};

}  // namespace update_test
