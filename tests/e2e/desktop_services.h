#pragma once

// The desktop around tolvi on the test's private bus: a tray host (panel),
// a notification server, a watcher of launcher-entry signals (a dock), and
// calls to the bus as any other client makes them. The python services are
// tests/fixtures/fake_*.py; calls go through dbus-send and signals are read
// with dbus-monitor, so the test binary needs no D-Bus library of its own.
// Every piece ends its processes in its destructor.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "tolvi_test.h"

namespace e2e {

/// tests/fixtures, where the fake desktop services live.
std::filesystem::path fixtures_dir();

/// What a short command printed and how it ended.
struct CommandResult {
  std::optional<ExitStatus> status;  // nullopt: still running at the time-out (then killed)
  std::string out;
  std::string err;
};
/// Runs `argv` with the environment `env` to its end, at most `timeout`.
CommandResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);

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

 private:
  std::string address_;
};

/// One of the python fake services, running on the bus until destroyed or
/// stopped.
class FakeService {
 public:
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

/// fake_notification_server.py: owns org.freedesktop.Notifications.
class FakeNotificationServer : public FakeService {
 public:
  FakeNotificationServer(const std::string& bus_address, bool is_unicast);

  /// Every Notify call with typed arguments and the id it answered.
  nlohmann::json calls() const;
  /// Every signal sent, with the time it went out (seconds since the epoch).
  nlohmann::json sent() const;
  /// Sends ActionInvoked(id, key).
  void click(std::uint32_t id, const std::string& key) const;
  /// Sends NotificationClosed(id, reason).
  void close(std::uint32_t id, std::uint32_t reason) const;

  /// Waits until `count` Notify calls have arrived; returns all calls.
  nlohmann::json wait_for_calls(std::size_t count,
                                std::chrono::milliseconds timeout = DEFAULT_TIMEOUT) const;
};

/// One com.canonical.Unity.LauncherEntry signal as dbus-monitor showed it.
struct LauncherSignal {
  std::string sender;
  std::string destination;  // "(null destination)" for a broadcast
  std::string path;
  std::string interface;
  std::string member;
  /// The D-Bus type of each top-level argument: "string", "array".
  std::vector<std::string> argument_types;
  std::string uri;  // the first argument, when it is a string
  /// The dictionary's entries: key -> (variant's type, value as printed).
  std::map<std::string, std::pair<std::string, std::string>> properties;
  std::string text;  // the whole message as printed, for failure messages
};

/// A dock: dbus-monitor on the bus, watching launcher-entry signals.
class LauncherMonitor {
 public:
  /// Returns once the monitor is watching.
  explicit LauncherMonitor(const std::string& bus_address);
  ~LauncherMonitor();
  LauncherMonitor(const LauncherMonitor&) = delete;
  LauncherMonitor& operator=(const LauncherMonitor&) = delete;

  std::vector<LauncherSignal> signals() const;
  /// Waits until at least `count` signals have been seen; returns them all.
  std::vector<LauncherSignal> wait_for(std::size_t count,
                                       std::chrono::milliseconds timeout = DEFAULT_TIMEOUT) const;

 private:
  void read_output();
  void parse_message(const std::vector<std::string>& lines);

  std::unique_ptr<Subprocess> process_;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool is_ready_ = false;
  bool is_done_ = false;
  std::vector<LauncherSignal> signals_;
};

/// Removes a file or directory with everything in it when it goes out of
/// scope, also when the test fails.
struct RemovedAtEnd {
  std::filesystem::path path;
  ~RemovedAtEnd() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

/// A menu layout as a panel shows it, one line per item:
///   "Kelbor öffnen"                   plain item (label as the panel shows it)
///   "---"                             separator
///   "[x] Mitteilungen" / "[ ] ..."    check item and its state
///   "Ada · neu {32x32 ff0000ff}"      item with a picture: size, centre RGBA
/// Anything a panel would show differently (disabled, hidden, an accelerator,
/// a submenu) is spelled out after the label.
std::vector<std::string> menu_lines(const nlohmann::json& layout);
/// A dbusmenu label as a panel shows it: "__" is "_", a single "_" marks
/// the mnemonic and is not shown.
std::string shown_label(const std::string& label);
/// The dbusmenu id of the item a panel shows with `shown` as its label.
std::optional<int> menu_item_id(const nlohmann::json& layout, const std::string& shown);

/// The end-to-end fixture with the desktop services at hand.
class DesktopTest : public TolviTest {
 protected:
  /// With TOLVI_E2E_BUS_LOG naming a directory, every message on the test's
  /// bus is written to "<directory>/<suite>.<test>.log" (dbus-monitor).
  DesktopTest();

  FakeTrayHost& start_tray_host();
  FakeNotificationServer& start_notification_server(bool is_unicast);
  BusCaller bus_caller() const { return BusCaller(bus_.address()); }

  /// A second tolvi process, as a user's second start makes it; the
  /// fixture's own tolvi keeps running.
  std::unique_ptr<TolviProcess> start_second(TolviOptions options = {});

  /// The page events of that name the page has reported so far.
  std::vector<json> page_events(const std::string& name) const;
  /// Waits until the page has reported `count` events of that name; returns
  /// them all (fewer when the time ran out).
  std::vector<json> wait_for_page_events(const std::string& name, std::size_t count,
                                         std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);

  /// Sends a State message from the page.
  void send_state(const PageDocument& page, const json& state);
  /// Closes the window as a window manager does and expects it hidden with
  /// tolvi still running.
  void close_to_tray(XWindow window);
  /// Waits until the window is viewable.
  bool wait_shown(XWindow window, std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);

  std::unique_ptr<FakeTrayHost> tray_host_;
  std::unique_ptr<FakeNotificationServer> notification_server_;

 private:
  std::unique_ptr<Subprocess> bus_log_;
};

}  // namespace e2e
