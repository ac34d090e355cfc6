#pragma once

// A Wayland desktop for end-to-end tests: mutter as a headless compositor on
// a virtual monitor, on a session bus of its own, and a keyboard that mutter
// adds to its seat for a remote-desktop session, through which a test types
// as a user does (window-manager shortcuts such as Alt+F4 included). Both
// end what they started in their destructors.

#include <gio/gio.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "harness.h"

namespace e2e {

/// mutter --headless --wayland --no-x11 with one 1280x820 virtual monitor.
class Mutter {
 public:
  /// Starts mutter with `runtime_dir` as its XDG_RUNTIME_DIR and a display
  /// name no other test uses, and returns once its Wayland socket takes
  /// connections; throws std::runtime_error with mutter's log when it does
  /// not. With `log_protocol`, libwayland-server writes every request and
  /// event to mutter's standard error (WAYLAND_DEBUG=server).
  Mutter(const std::filesystem::path& runtime_dir, bool log_protocol = false);
  ~Mutter();
  Mutter(const Mutter&) = delete;
  Mutter& operator=(const Mutter&) = delete;

  /// The value for WAYLAND_DISPLAY: a socket name inside the runtime directory.
  const std::string& display() const { return display_; }
  /// mutter's own session bus, where its org.gnome.Mutter.* services are.
  const std::string& bus_address() const { return bus_.address(); }
  /// Everything mutter wrote to standard error so far.
  std::string standard_error() const;

  /// What a client's environment needs to reach this compositor and no X
  /// server: GDK_BACKEND=wayland, WAYLAND_DISPLAY, DISPLAY unset. The runtime
  /// directory is the client's XDG_RUNTIME_DIR already.
  std::map<std::string, std::optional<std::string>> client_environment() const;

 private:
  PrivateBus bus_;
  TempDir dir_;
  std::string display_;
  std::unique_ptr<Subprocess> process_;
};

/// A remote-desktop session of mutter (org.gnome.Mutter.RemoteDesktop) on
/// mutter's bus: while it is open mutter's seat has a keyboard, whose keys
/// go to the focused window or to mutter's own key bindings. mutter ends
/// the session when its caller's connection closes, so this object keeps
/// one connection for its whole life. Calls are synchronous; any thread.
class MutterKeyboard {
 public:
  /// Creates and starts the session and puts its keyboard on the seat;
  /// throws std::runtime_error when mutter refuses.
  explicit MutterKeyboard(const Mutter& mutter);
  ~MutterKeyboard();
  MutterKeyboard(const MutterKeyboard&) = delete;
  MutterKeyboard& operator=(const MutterKeyboard&) = delete;

  /// Presses the keys named by keysym ("Control_L", "q", "F4") in order and
  /// releases them in reverse order.
  void press_keys(const std::vector<std::string>& keysyms);

 private:
  void call_session(const char* method, GVariant* parameters);

  tolvi::GObjectPtr<GDBusConnection> connection_;
  std::string session_path_;
};

}  // namespace e2e
