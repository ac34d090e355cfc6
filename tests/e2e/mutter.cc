/*
 * Starts a headless mutter on a private session bus and types into it through mutter's
 * remote-desktop D-Bus service. The compositor's constructor returns only once its Wayland socket
 * accepts a connection, and what mutter writes to standard error goes to a log file that failure
 * messages quote. The keyboard needs a running compositor: it waits for the service name on that
 * bus, creates a session, starts it and sends a first key. Every later key press goes through the
 * same connection and session path.
 */
#include "mutter.h"

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "base/unique_fd.h"
#include "support/fake_services.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

constexpr const char* REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* REMOTE_DESKTOP_PATH = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* SESSION_INTERFACE = "org.gnome.Mutter.RemoteDesktop.Session";

/// Whether a client can connect to the Unix socket at `path`: the compositor
/// has bound it and listens.
bool accepts_connections(const fs::path& path) {
  const sockaddr_un address = unix_socket_address(path);
  const tolvi::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The socket file alone proves nothing, since connecting fails until someone listens on it. A
  // failed socket() counts as "not yet", so a polling caller simply tries again.
  return fd.get() >= 0 &&
         connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

std::string unique_display_name() {
  static std::atomic<int> started{0};
  // The process id separates test programs running at once, the counter the compositors within
  // one: process 4711 gets "tolvi-e2e-4711-1", then "tolvi-e2e-4711-2".
  return "tolvi-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++started);
}

std::string error_text(const GError* error) { return error ? error->message : "unknown error"; }

}  // namespace

Mutter::Mutter(const fs::path& runtime_dir, bool log_protocol)
    : dir_("tolvi-e2e-mutter"), display_(unique_display_name()) {
  fs::create_directories(dir_.path() / "home");
  SpawnOptions options;
  options.argv = {"mutter", "--headless",        "--wayland", "--no-x11", "--wayland-display",
                  display_, "--virtual-monitor", "1280x820"};
  options.env = {
      "PATH=" + test_support::search_path(),
      "HOME=" + (dir_.path() / "home").string(),
      "XDG_RUNTIME_DIR=" + runtime_dir.string(),
      "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(),
      // Settings (key bindings among them) are the schemas' defaults, and
      // nothing is written back.
      "GSETTINGS_BACKEND=memory",
  };
  if (log_protocol) options.env.push_back("WAYLAND_DEBUG=server");
  options.stderr_path = dir_.path() / "mutter.log";
  process_ = std::make_unique<Subprocess>(options);

  const fs::path socket = runtime_dir / display_;
  // A mutter that exits early ends the wait at once instead of using up the timeout; the second
  // is_running() then turns that into a failure.
  const bool is_ready =
      wait_until([&] { return accepts_connections(socket) || !process_->is_running(); }) &&
      process_->is_running();
  if (!is_ready) throw std::runtime_error("mutter did not start:\n" + standard_error());
}

// The destructor body runs before the members are destroyed, so mutter is terminated while its
// bus_ and dir_ still exist.
Mutter::~Mutter() { process_->terminate_group(); }

std::string Mutter::standard_error() const { return read_file(dir_.path() / "mutter.log"); }

std::map<std::string, std::optional<std::string>> Mutter::client_environment() const {
  return {{"GDK_BACKEND", "wayland"}, {"WAYLAND_DISPLAY", display_}, {"DISPLAY", std::nullopt}};
}

MutterKeyboard::MutterKeyboard(const Mutter& mutter) {
  // The service comes on the bus at about the time the socket does.
  const test_support::BusCaller bus(mutter.bus_address());
  if (!wait_until([&] { return bus.name_has_owner(REMOTE_DESKTOP); })) {
    throw std::runtime_error(std::string("no ") + REMOTE_DESKTOP + " on mutter's bus:\n" +
                             mutter.standard_error());
  }
  GError* error = nullptr;
  // A connection of its own, not GLib's shared one. The message-bus flag makes GLib register with
  // the bus daemon, without which calls to a bus name would not be routed.
  connection_.reset(g_dbus_connection_new_for_address_sync(
      mutter.bus_address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  const tolvi::GErrorPtr connect_error(error);
  if (!connection_) {
    throw std::runtime_error("cannot connect to mutter's bus: " + error_text(connect_error.get()));
  }
  const tolvi::GVariantPtr reply(g_dbus_connection_call_sync(
      connection_.get(), REMOTE_DESKTOP, REMOTE_DESKTOP_PATH, REMOTE_DESKTOP, "CreateSession",
      nullptr, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
  // Reusing `error` is sound: a failed connect has thrown by now, and a successful one left it
  // null, as GLib requires on entry.
  const tolvi::GErrorPtr create_error(error);
  if (!reply) {
    throw std::runtime_error("CreateSession failed: " + error_text(create_error.get()));
  }
  const gchar* path = nullptr;
  // "&o" lends a pointer into `reply`, so the path is copied into session_path_ while `reply` is
  // alive.
  g_variant_get(reply.get(), "(&o)", &path);
  session_path_ = path;
  call_session("Start", nullptr);
  // mutter adds the session's keyboard to its seat with the first key; until
  // then the seat has none and no window can have the keyboard focus.
  press_keys({"Shift_L"});
}

// Passes no GError and bypasses call_session, which throws on failure; an exception leaving a
// destructor would end the test program.
MutterKeyboard::~MutterKeyboard() {
  // The session's keyboard leaves the seat with it; a mutter that has gone
  // already took it along.
  const tolvi::GVariantPtr ignored(g_dbus_connection_call_sync(
      connection_.get(), REMOTE_DESKTOP, session_path_.c_str(), SESSION_INTERFACE, "Stop", nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
}

void MutterKeyboard::press_keys(const std::vector<std::string>& keysyms) {
  // All names are resolved before any key is sent, so an unknown one throws without leaving
  // earlier keys held down.
  std::vector<unsigned long> codes;
  for (const std::string& name : keysyms) {
    const KeySym keysym = XStringToKeysym(name.c_str());
    if (keysym == NoSymbol) throw std::invalid_argument("no keysym named " + name);
    codes.push_back(keysym);
  }
  for (const unsigned long code : codes) {
    call_session("NotifyKeyboardKeysym", g_variant_new("(ub)", static_cast<guint32>(code), TRUE));
  }
  // For {"Alt_L", "F4"} the calls are Alt_L down, F4 down, F4 up, Alt_L up, so the modifier is
  // held for the whole of F4.
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
    call_session("NotifyKeyboardKeysym", g_variant_new("(ub)", static_cast<guint32>(*code), FALSE));
  }
}

// `parameters` may be null for a method without arguments; a fresh g_variant_new value is floating
// and the call takes it over, so callers don't free it.
void MutterKeyboard::call_session(const char* method, GVariant* parameters) {
  GError* error = nullptr;
  const tolvi::GVariantPtr reply(g_dbus_connection_call_sync(
      connection_.get(), REMOTE_DESKTOP, session_path_.c_str(), SESSION_INTERFACE, method,
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
  const tolvi::GErrorPtr call_error(error);
  if (!reply) {
    throw std::runtime_error(std::string(method) + " failed: " + error_text(call_error.get()));
  }
}

}  // namespace e2e
