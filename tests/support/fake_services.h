#pragma once

// The desktop services of the tests on a private bus: the python fakes of
// this directory (fake_notification_server.py, fake_tray_host.py,
// fake_portal.py) and calls
// to the bus as any other client makes them. Calls go through dbus-send, so
// a test binary needs no D-Bus library of its own. Each service ends its
// process in its destructor.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "files.h"

namespace test_support {

/// PATH, DBUS_SESSION_BUS_ADDRESS and a UTF-8 locale: the environment of a
/// bus client started by a test.
std::vector<std::string> bus_environment(const std::string& bus_address);

/// A client of one bus that calls methods with dbus-send.
class BusCaller {
 public:
  explicit BusCaller(std::string address) : address_(std::move(address)) {}

  /// Calls `interface_member` ("org.example.Iface.Method") with dbus-send
  /// arguments ("uint32:5", "string:x"); the reply as dbus-send prints it
  /// literally, trimmed (a string reply is the string itself), or nullopt
  /// for an error reply, whose text then goes to `error` when given.
  std::optional<std::string> call(const std::string& destination, const std::string& path,
                                  const std::string& interface_member,
                                  const std::vector<std::string>& args = {},
                                  std::string* error = nullptr) const;
  /// The bus daemon's NameHasOwner.
  bool name_has_owner(const std::string& name) const;
  /// The unique name of the connection that owns `name`, if any.
  std::optional<std::string> name_owner(const std::string& name) const;
  /// The unique names of every connection on the bus, this call's own too.
  std::vector<std::string> unique_names() const;
  /// How many connections process `pid` has on the bus (the unique names
  /// whose GetConnectionUnixProcessID is `pid`).
  std::size_t connections_of(long pid) const;

 private:
  std::string address_;
};

/// One of the python fake services, running on the bus until destroyed or
/// stopped.
class FakeService {
 public:
  /// Starts `script` of tests/support and waits until it owns its name.
  FakeService(const std::string& bus_address, const std::string& script,
              const std::vector<std::string>& args);
  virtual ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  /// Ends the service; its names leave the bus.
  void stop();
  /// What the service wrote to standard error (python tracebacks).
  std::string standard_error() const;

 protected:
  /// Calls a method of the service's control object that answers JSON.
  nlohmann::json control(const std::string& destination, const std::string& interface,
                         const std::string& method,
                         const std::vector<std::string>& args = {}) const;
  /// Calls `read` until it gives a list of at least `count` entries or the
  /// time runs out; returns the last list.
  static nlohmann::json wait_for_list(const std::function<nlohmann::json()>& read,
                                      std::size_t count, std::chrono::milliseconds timeout);
  BusCaller bus_;

 private:
  TempDir dir_;
  std::unique_ptr<Subprocess> process_;
};

/// fake_tray_host.py: owns org.kde.StatusNotifierWatcher and reads items and
/// their menus as a panel does.
class FakeTrayHost : public FakeService {
 public:
  explicit FakeTrayHost(const std::string& bus_address);

  /// The registered items whose connections are still on the bus, with
  /// their properties.
  nlohmann::json items() const;
  /// The newest item's menu layout; nullopt when there is no item or the
  /// item does not answer.
  std::optional<nlohmann::json> menu() const;
  /// Clicks the menu item with the dbusmenu id as a panel does; the error
  /// when the click did not go through, else "".
  std::string click(int item_id) const;
  /// Item, menu and watcher signals seen so far.
  nlohmann::json signals() const;

  /// What the host has seen, for failure messages.
  std::string describe() const;

  /// Waits until exactly one item is registered and answers; returns it.
  std::optional<nlohmann::json> wait_for_item(
      std::chrono::milliseconds timeout = DEFAULT_TIMEOUT) const;
};

/// fake_notification_server.py: owns org.freedesktop.Notifications. With
/// `is_unicast` it sends its signals only to the connection that sent
/// Notify for that id; otherwise it broadcasts them. With
/// `reads_body_markup` it lists "body-markup" among its capabilities.
class FakeNotificationServer : public FakeService {
 public:
  FakeNotificationServer(const std::string& bus_address, bool is_unicast,
                         bool reads_body_markup = false);

  /// Every Notify call with typed arguments and the id it answered.
  nlohmann::json calls() const;
  /// Every signal sent, with the time it went out (seconds since the epoch).
  nlohmann::json sent() const;
  /// Sends ActionInvoked(id, key).
  void click(std::uint32_t id, const std::string& key) const;
  /// Sends ActivationToken(id, token) and then ActionInvoked(id, key).
  void click_with_token(std::uint32_t id, const std::string& key, const std::string& token) const;
  /// Sends NotificationClosed(id, reason).
  void close(std::uint32_t id, std::uint32_t reason) const;

  /// The unique name of the caller of every GetServerInformation call, in
  /// the order the calls arrived.
  std::vector<std::string> information_callers() const;
  /// Keeps the answers of GetServerInformation calls back, from now on,
  /// until release_information() sends them.
  void hold_information() const;
  void release_information() const;
  /// Waits until `count` GetServerInformation calls have arrived; returns
  /// their callers.
  std::vector<std::string> wait_for_information_calls(
      std::size_t count, std::chrono::milliseconds timeout = DEFAULT_TIMEOUT) const;

  /// Waits until `count` Notify calls have arrived; returns all calls.
  nlohmann::json wait_for_calls(std::size_t count,
                                std::chrono::milliseconds timeout = DEFAULT_TIMEOUT) const;
};

/// fake_file_manager.py: owns org.freedesktop.FileManager1 and records what
/// it is asked to show.
class FakeFileManager : public FakeService {
 public:
  explicit FakeFileManager(const std::string& bus_address);

  /// Every call, oldest first: {"method", "uris", "startup_id"}.
  nlohmann::json calls() const;
  /// Waits until `count` calls have arrived; returns all calls.
  nlohmann::json wait_for_calls(std::size_t count,
                                std::chrono::milliseconds timeout = DEFAULT_TIMEOUT) const;
};

/// fake_portal.py: owns org.freedesktop.portal.Desktop with the portal's
/// Settings interface in `version` (1: Read only; 2: Read and ReadOne),
/// holding org.freedesktop.appearance color-scheme = `colour_scheme`, or no
/// such setting when it is nullopt.
class FakePortal : public FakeService {
 public:
  FakePortal(const std::string& bus_address, std::uint32_t version,
             std::optional<std::uint32_t> colour_scheme);

  /// Stores the uint32 `value` of a setting and sends SettingChanged for
  /// it, as a portal does when the user changes it.
  void change(const std::string& setting_namespace, const std::string& key,
              std::uint32_t value) const;
  /// Every call to the portal's object, oldest first: {"method", "args",
  /// "sender"}.
  nlohmann::json calls() const;
  /// Waits until a call of `method` has arrived; returns every call.
  nlohmann::json wait_for_call(const std::string& method,
                               std::chrono::milliseconds timeout = DEFAULT_TIMEOUT) const;
};

/// fake_network_portal.py: owns org.freedesktop.portal.Desktop with the
/// portal's network monitor, which GLib follows in a program started with
/// GTK_USE_PORTAL=1. The network is always available.
class FakeNetworkPortal : public FakeService {
 public:
  explicit FakeNetworkPortal(const std::string& bus_address);

  /// Sends the portal's "changed" signal: the network changed.
  void change() const;
};

}  // namespace test_support
