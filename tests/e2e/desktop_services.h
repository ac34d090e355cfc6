#pragma once

// The desktop around tolvi on the test's private bus: a tray host (panel)
// and a notification server (the fake services of the test-support library),
// a watcher of launcher-entry signals (a dock), and calls to the bus as any
// other client makes them. Signals are read with dbus-monitor, so the test
// binary needs no D-Bus library of its own. Every piece ends its processes
// in its destructor.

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
#include "support/fake_services.h"
#include "tolvi_test.h"

namespace e2e {

using test_support::bus_environment;
using test_support::BusCaller;
using test_support::FakeNotificationServer;
using test_support::FakeTrayHost;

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

/// The directories of the tray's pictures in the runtime directory.
std::vector<std::filesystem::path> tray_picture_dirs(const std::filesystem::path& runtime_dir);

/// The build's tolvi as a desktop's launchers know it: the desktop entry of
/// the package, installed in the sandbox's applications folder with its Exec
/// pointing at the build (and the link it is opened with, %u), and made the
/// handler of tolvi:// links in the user's MIME associations. Returns the
/// entry's path.
std::filesystem::path install_desktop_entry(const DesktopSandbox& sandbox);

/// The end-to-end fixture with the desktop services at hand.
class DesktopTest : public TolviTest {
 protected:
  /// With TOLVI_E2E_BUS_LOG naming a directory, every message on the test's
  /// bus is written to "<directory>/<suite>.<test>.log" (dbus-monitor).
  DesktopTest();

  FakeTrayHost& start_tray_host();
  FakeNotificationServer& start_notification_server(bool is_unicast,
                                                    bool reads_body_markup = false);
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
  /// Clicks the tray menu's item shown as `label` (the quit item, in
  /// tolvi's language) as a panel does, and expects tolvi to end cleanly:
  /// status 0 and nothing on standard error.
  void quit_from_tray_and_expect_clean_exit(FakeTrayHost& host,
                                            const std::string& label = "Kelbor beenden");

  std::unique_ptr<FakeTrayHost> tray_host_;
  std::unique_ptr<FakeNotificationServer> notification_server_;

 private:
  std::unique_ptr<Subprocess> bus_log_;
};

}  // namespace e2e
