#pragma once

// A private D-Bus session bus and the python test services on it, for tests
// of the shell's bus adapters without a display. Each piece ends its process
// group in its destructor.

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace bus_test {

/// A child process leading its own group, with its standard output on a pipe.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  /// The next line of standard output; empty on end or time-out.
  std::string read_line(std::chrono::milliseconds timeout);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string buffer_;
};

/// A dbus-daemon from a configuration without service directories, so that
/// nothing is activated behind a test's back. Its address is exported as
/// DBUS_SESSION_BUS_ADDRESS of this process while it lives.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  const std::string& address() const { return address_; }

 private:
  std::string dir_;
  Child* daemon_ = nullptr;
  std::string address_;
};

/// tests/fixtures/fake_notification_server.py on the current bus.
class FakeNotificationServer {
 public:
  explicit FakeNotificationServer(bool is_unicast);
  ~FakeNotificationServer();

 private:
  Child* child_ = nullptr;
};

/// Calls `method` on the fake notification server's control object with
/// `parameters` (a floating GVariant tuple, or nullptr) on a connection of
/// its own; returns the reply's first string, or "" when there is none.
std::string call_notification_control(const std::string& method, GVariant* parameters);

}  // namespace bus_test
