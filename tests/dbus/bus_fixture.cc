/*
 * Runs helper processes for bus tests and talks to them. Child starts a command and hands out its
 * output line by line; PrivateBus and FakeNotificationServer each use one and wait for its first
 * line before they return, so a test can go on without sleeping. The bus address travels through
 * the environment, which the server process inherits and call_notification_control reads. A
 * PrivateBus therefore has to exist before the other two are used and has to outlive them.
 */
#include "bus_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace bus_test {

Child::Child(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  // Both pipe ends close when the command is executed. The copy that dup2 puts on standard output
  // does not inherit the flag, so it stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // Set here and again in the parent, so the group exists whichever process runs first and the
    // destructor's signal to the group finds it.
    setpgid(0, 0);
    // Ends with the test even when the test dies without running destructors.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(pipe_fds[1], STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    execvp(args[0], args.data());
    // Reached when execvp failed. _exit skips the exit handlers and buffered output copied from
    // the test process; the parent just sees the pipe end.
    _exit(127);
  }
  setpgid(pid_, pid_);
  // As long as the parent held this end, read would never report the end of the output.
  close(pipe_fds[1]);
  stdout_fd_ = pipe_fds[0];
}

Child::~Child() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    // 50 tries of 20 ms leave about one second for a clean end before SIGKILL. Setting pid_ to -1
    // once the child is reaped skips that second signal.
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(20000);
    }
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

std::string Child::read_line(std::chrono::milliseconds timeout) {
  // One deadline covers the whole call, so output arriving in pieces does not extend the wait.
  // Bytes past the line feed stay in buffer_: after "ab\ncd" the call returns "ab" and the next
  // one starts with "cd". An empty line gives the same result as a time-out.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const std::size_t newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd waiting{stdout_fd_, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return {};
    char chunk[256];
    const ssize_t got = read(stdout_fd_, chunk, sizeof(chunk));
    if (got <= 0) return {};
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

PrivateBus::PrivateBus() {
  char pattern[] = "/tmp/tolvi-bus-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
  const std::string config = dir_ + "/bus.conf";
  // The stream is a temporary, so the file is closed and complete at the end of the statement,
  // before the daemon reads it.
  std::ofstream(config)
      << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"
      << dir_ << R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  daemon_ = new Child({"dbus-daemon", "--nofork", "--print-address", "--config-file=" + config});
  address_ = daemon_->read_line(std::chrono::seconds(10));
  if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateBus::~PrivateBus() {
  // The daemon goes first, as its socket lies in the directory removed below.
  delete daemon_;
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

FakeNotificationServer::FakeNotificationServer(bool is_unicast) {
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   TOLVI_FIXTURES_DIR "/fake_notification_server.py"};
  if (is_unicast) argv.push_back("--unicast");
  child_ = new Child(argv);
  if (child_->read_line(std::chrono::seconds(10)) != "ready") {
    // A destructor does not run for an object whose constructor throws, so the child is ended
    // here.
    delete child_;
    throw std::runtime_error("the fake notification server did not start");
  }
}

FakeNotificationServer::~FakeNotificationServer() { delete child_; }

std::string call_notification_control(const std::string& method, GVariant* parameters) {
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  GDBusConnection* connection =
      address == nullptr
          ? nullptr
          : g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
  if (connection == nullptr) {
    // Without a call nobody takes over the floating parameters; sinking and then releasing them
    // frees them.
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return {};
  }
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.Notifications", "/control", "de.tolvi.Test.Notifications",
      method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  std::string text;
  if (reply != nullptr) {
    if (g_variant_n_children(reply) > 0) {
      GVariant* first = g_variant_get_child_value(reply, 0);
      if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING)) {
        text = g_variant_get_string(first, nullptr);
      }
      g_variant_unref(first);
    }
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return text;
}

}  // namespace bus_test
