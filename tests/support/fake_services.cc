/*
 * Runs Python scripts as services on a given bus and drives them from the test through dbus-send
 * child processes. The base class launches a script and blocks until its first output line is
 * "ready". The derived classes supply the script's arguments and turn their methods into calls on
 * the object path /control under the script's bus name. Queries answer with JSON text, and a null
 * JSON value stands for a failed call. The waiting methods subscribe to nothing: they repeat a
 * query until its result satisfies a condition or the time runs out.
 */
#include "fake_services.h"

#include <sstream>
#include <stdexcept>

#include "private_bus.h"

namespace test_support {

using json = nlohmann::json;

namespace {

constexpr const char* PYTHON = "/usr/bin/python3";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* TRAY_CONTROL = "de.tolvi.Test.TrayHost";
constexpr const char* NOTIFICATIONS_NAME = "org.freedesktop.Notifications";
constexpr const char* NOTIFICATIONS_CONTROL = "de.tolvi.Test.Notifications";
constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_CONTROL = "de.tolvi.Test.Portal";

// Leaves the option out when there is no scheme, so a scheme of 0 is still passed on and differs
// from none. Version 2 with scheme 1 gives: --version 2 --color-scheme 1.
std::vector<std::string> portal_arguments(std::uint32_t version,
                                          std::optional<std::uint32_t> colour_scheme) {
  std::vector<std::string> args = {"--version", std::to_string(version)};
  if (colour_scheme) {
    args.push_back("--color-scheme");
    args.push_back(std::to_string(*colour_scheme));
  }
  return args;
}

constexpr const char* NETWORK_PORTAL_CONTROL = "de.tolvi.Test.NetworkPortal";

std::string trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  // Text of whitespace alone has to leave here, since the length computed below needs a first and
  // a last character to keep.
  if (begin == std::string::npos) return "";
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

std::vector<std::string> bus_environment(const std::string& bus_address) {
  return {"PATH=" + search_path(), "DBUS_SESSION_BUS_ADDRESS=" + bus_address, "LC_ALL=C.UTF-8"};
}

std::optional<std::string> BusCaller::call(const std::string& destination, const std::string& path,
                                           const std::string& interface_member,
                                           const std::vector<std::string>& args,
                                           std::string* error) const {
  std::vector<std::string> argv = {"dbus-send",
                                   "--session",
                                   "--print-reply=literal",
                                   "--reply-timeout=10000",
                                   "--dest=" + destination,
                                   path,
                                   interface_member};
  // The typed arguments go last because dbus-send reads everything after the member name as
  // message contents.
  argv.insert(argv.end(), args.begin(), args.end());
  const CommandResult result = run_command(argv, bus_environment(address_));
  if (!result) {
    // Silent failures get a fixed text, because FakeTrayHost::click returns this string and uses
    // "" to mean success.
    if (error) *error = result.err.empty() ? "dbus-send failed" : trim(result.err);
    return std::nullopt;
  }
  return trim(result.out);
}

bool BusCaller::name_has_owner(const std::string& name) const {
  const auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.NameHasOwner", {"string:" + name});
  if (!reply) throw std::runtime_error("NameHasOwner failed");
  // In literal mode dbus-send still prints the type before a boolean, so the whole trimmed reply
  // is compared.
  return *reply == "boolean true";
}

// Returns nullopt both when nobody owns the name and when the call fails for another reason; the
// two can't be told apart here.
std::optional<std::string> BusCaller::name_owner(const std::string& name) const {
  return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
              {"string:" + name});
}

std::vector<std::string> BusCaller::unique_names() const {
  const auto names =
      call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames");
  if (!names) throw std::runtime_error("ListNames failed");
  std::vector<std::string> unique;
  std::istringstream words(*names);
  // The reply is a printed array. Splitting at whitespace is enough because bus names contain
  // none, and the test for a leading colon drops well-known names along with the array's own
  // punctuation. Extraction never yields an empty word, so front() is valid.
  for (std::string name; words >> name;) {
    if (name.front() == ':') unique.push_back(name);
  }
  return unique;
}

std::size_t BusCaller::connections_of(long pid) const {
  std::size_t count = 0;
  for (const std::string& name : unique_names()) {
    // A connection that left since the listing has no process any more.
    const auto owner_pid =
        call("org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.GetConnectionUnixProcessID", {"string:" + name});
    // An empty optional compares unequal to any string, so a failed lookup is simply not counted.
    // For pid 42 the reply must be exactly "uint32 42".
    if (owner_pid == "uint32 " + std::to_string(pid)) ++count;
  }
  return count;
}

// When this constructor throws, ~FakeService does not run, and cleanup is left to the members'
// destructors. Because process_ is declared after dir_, it is destroyed first, while the directory
// holding its standard error still exists.
FakeService::FakeService(const std::string& bus_address, const std::string& script,
                         const std::vector<std::string>& args)
    : bus_(bus_address), dir_("tolvi-test-service") {
  SpawnOptions options;
  options.argv = {PYTHON, (support_dir() / script).string()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = bus_environment(bus_address);
  options.capture_stdout = true;
  // Standard error goes to a file, so standard_error() can read it at any time, also after stop(),
  // and no pipe has to be drained. Standard output is captured separately for the "ready" line.
  options.stderr_path = dir_.path() / "stderr";
  process_ = std::make_unique<Subprocess>(options);
  const auto line = read_line(process_->stdout_fd(), DEFAULT_TIMEOUT);
  if (line != "ready") {
    throw std::runtime_error(script + " did not get ready: " + standard_error());
  }
}

FakeService::~FakeService() { stop(); }

// process_ is kept after termination, so an explicit stop() is followed by a second
// terminate_group() from the destructor.
void FakeService::stop() {
  if (process_) process_->terminate_group();
}

std::string FakeService::standard_error() const { return read_file(dir_.path() / "stderr"); }

// Has three outcomes: null JSON when the call fails, an empty object when the method answers with
// nothing, and otherwise the parsed reply. Text that is not JSON makes json::parse throw. Callers
// tell failure from success by checking the type, as with is_array().
json FakeService::control(const std::string& destination, const std::string& interface,
                          const std::string& method, const std::vector<std::string>& args) const {
  const auto reply = bus_.call(destination, "/control", interface + "." + method, args);
  if (!reply) return json();
  if (reply->empty()) return json::object();
  return json::parse(*reply);
}

// On timeout this returns whatever the last read gave, which can be shorter than `count` or null
// after a failed call, so callers must check the result. A null value is not an array and just
// leads to another poll.
json FakeService::wait_for_list(const std::function<json()>& read, std::size_t count,
                                std::chrono::milliseconds timeout) {
  json list = json::array();
  wait_until(
      [&] {
        list = read();
        return list.is_array() && list.size() >= count;
      },
      timeout, 50ms);
  return list;
}

FakeTrayHost::FakeTrayHost(const std::string& bus_address)
    : FakeService(bus_address, "fake_tray_host.py", {}) {}

json FakeTrayHost::items() const {
  json items = control(WATCHER_NAME, TRAY_CONTROL, "Items");
  // Throwing keeps a failed call from passing for an empty tray.
  if (!items.is_array()) throw std::runtime_error("the tray host did not list its items");
  return items;
}

std::optional<json> FakeTrayHost::menu() const {
  json layout = control(WATCHER_NAME, TRAY_CONTROL, "Menu");
  if (!layout.is_object() || !layout.contains("children")) return std::nullopt;
  return layout;
}

std::string FakeTrayHost::click(int item_id) const {
  std::string error;
  // The optional is tested, not its text, so a click answered with an empty reply still counts as
  // success.
  if (bus_.call(WATCHER_NAME, "/control", std::string(TRAY_CONTROL) + ".Click",
                {"int32:" + std::to_string(item_id)}, &error)) {
    return "";
  }
  return error;
}

json FakeTrayHost::signals() const { return control(WATCHER_NAME, TRAY_CONTROL, "Signals"); }

std::string FakeTrayHost::describe() const {
  return "items: " + items().dump(1) + "\nsignals: " + signals().dump(1) +
         "\nstandard error: " + standard_error();
}

// No item, several items, or a single one that carries "error" all keep the wait going. `item` is
// assigned only on success, so a timeout returns nullopt.
std::optional<json> FakeTrayHost::wait_for_item(std::chrono::milliseconds timeout) const {
  std::optional<json> item;
  wait_until(
      [&] {
        const json list = items();
        // The size test must come first: indexing a const JSON array outside its range is
        // undefined.
        if (list.size() != 1 || list[0].contains("error")) return false;
        item = list[0];
        return true;
      },
      timeout, 50ms);
  return item;
}

namespace {

// Flags that are false are omitted rather than passed with a value, so two false settings give an
// empty argument list.
std::vector<std::string> notification_server_args(bool is_unicast, bool reads_body_markup) {
  std::vector<std::string> args;
  if (is_unicast) args.emplace_back("--unicast");
  if (reads_body_markup) args.emplace_back("--body-markup");
  return args;
}

}  // namespace

FakeNotificationServer::FakeNotificationServer(const std::string& bus_address, bool is_unicast,
                                               bool reads_body_markup)
    : FakeService(bus_address, "fake_notification_server.py",
                  notification_server_args(is_unicast, reads_body_markup)) {}

json FakeNotificationServer::calls() const {
  return control(NOTIFICATIONS_NAME, NOTIFICATIONS_CONTROL, "Calls");
}

json FakeNotificationServer::sent() const {
  return control(NOTIFICATIONS_NAME, NOTIFICATIONS_CONTROL, "Sent");
}

// Success means only that the control call was answered. A test must still wait for the program
// under test to react to the signal.
void FakeNotificationServer::click(std::uint32_t id, const std::string& key) const {
  if (!bus_.call(NOTIFICATIONS_NAME, "/control", std::string(NOTIFICATIONS_CONTROL) + ".Click",
                 {"uint32:" + std::to_string(id), "string:" + key})) {
    throw std::runtime_error("the notification server did not click");
  }
}

void FakeNotificationServer::click_with_token(std::uint32_t id, const std::string& key,
                                              const std::string& token) const {
  if (!bus_.call(NOTIFICATIONS_NAME, "/control",
                 std::string(NOTIFICATIONS_CONTROL) + ".ClickWithToken",
                 {"uint32:" + std::to_string(id), "string:" + key, "string:" + token})) {
    throw std::runtime_error("the notification server did not click");
  }
}

void FakeNotificationServer::close(std::uint32_t id, std::uint32_t reason) const {
  if (!bus_.call(NOTIFICATIONS_NAME, "/control", std::string(NOTIFICATIONS_CONTROL) + ".Close",
                 {"uint32:" + std::to_string(id), "uint32:" + std::to_string(reason)})) {
    throw std::runtime_error("the notification server did not close");
  }
}

std::vector<std::string> FakeNotificationServer::information_callers() const {
  const json callers = control(NOTIFICATIONS_NAME, NOTIFICATIONS_CONTROL, "InformationCallers");
  if (!callers.is_array()) throw std::runtime_error("the notification server listed no callers");
  // The conversion throws if an entry is not a string.
  return callers.get<std::vector<std::string>>();
}

void FakeNotificationServer::hold_information() const {
  if (!bus_.call(NOTIFICATIONS_NAME, "/control",
                 std::string(NOTIFICATIONS_CONTROL) + ".HoldInformation")) {
    throw std::runtime_error("the notification server did not hold");
  }
}

void FakeNotificationServer::release_information() const {
  if (!bus_.call(NOTIFICATIONS_NAME, "/control",
                 std::string(NOTIFICATIONS_CONTROL) + ".ReleaseInformation")) {
    throw std::runtime_error("the notification server did not release");
  }
}

// Returns the callers of the last poll, which may be fewer than `count` after a timeout. Unlike
// wait_for_calls(), its query throws on a failed call instead of yielding null.
std::vector<std::string> FakeNotificationServer::wait_for_information_calls(
    std::size_t count, std::chrono::milliseconds timeout) const {
  std::vector<std::string> callers;
  wait_until(
      [&] {
        callers = information_callers();
        return callers.size() >= count;
      },
      timeout, 20ms);
  return callers;
}

json FakeNotificationServer::wait_for_calls(std::size_t count,
                                            std::chrono::milliseconds timeout) const {
  return wait_for_list([this] { return calls(); }, count, timeout);
}

FakeFileManager::FakeFileManager(const std::string& bus_address)
    : FakeService(bus_address, "fake_file_manager.py", {}) {}

json FakeFileManager::calls() const {
  return control("org.freedesktop.FileManager1", "de.tolvi.Test.FileManager", "Calls");
}

// As with the notification server, a list that is too short means the time ran out; nothing is
// thrown for it.
json FakeFileManager::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const {
  return wait_for_list([this] { return calls(); }, count, timeout);
}

FakePortal::FakePortal(const std::string& bus_address, std::uint32_t version,
                       std::optional<std::uint32_t> colour_scheme)
    : FakeService(bus_address, "fake_portal.py", portal_arguments(version, colour_scheme)) {}

void FakePortal::change(const std::string& setting_namespace, const std::string& key,
                        std::uint32_t value) const {
  if (!bus_.call(
          PORTAL_NAME, "/control", std::string(PORTAL_CONTROL) + ".Change",
          {"string:" + setting_namespace, "string:" + key, "uint32:" + std::to_string(value)})) {
    throw std::runtime_error("the portal did not change the setting");
  }
}

json FakePortal::calls() const {
  json list = control(PORTAL_NAME, PORTAL_CONTROL, "Calls");
  if (!list.is_array()) throw std::runtime_error("the portal did not list its calls");
  return list;
}

// Looks through the whole record on each poll, so a call made before the wait began satisfies it
// at once. The list comes back after a timeout too, so the caller has to look for `method` in it.
json FakePortal::wait_for_call(const std::string& method, std::chrono::milliseconds timeout) const {
  json list = json::array();
  wait_until(
      [&] {
        list = calls();
        for (const json& call : list) {
          if (call["method"] == method) return true;
        }
        return false;
      },
      timeout, 20ms);
  return list;
}

FakeNetworkPortal::FakeNetworkPortal(const std::string& bus_address)
    : FakeService(bus_address, "fake_network_portal.py", {}) {}

void FakeNetworkPortal::change() const {
  // control() turns an empty reply into an empty object, so a method that returns nothing passes
  // this check, while the null of a failed call does not.
  if (!control(PORTAL_NAME, NETWORK_PORTAL_CONTROL, "Change").is_object()) {
    throw std::runtime_error("the portal did not change: " + standard_error());
  }
}

}  // namespace test_support
