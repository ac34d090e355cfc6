/*
 * Plays the desktop for tests of tolvi: it watches launcher signals, installs a desktop entry,
 * turns tray menus into text and drives windows and the tray. LauncherMonitor runs dbus-monitor
 * and reads its output on a second thread, which splits the text into messages and stores the
 * parsed launcher signals. Test threads get copies through signals() and wait_for(), with one
 * mutex and one condition variable between the two sides. The fixture starts its optional bus log
 * in its constructor, before a test can start a tray host or notification server through it.
 */
#include "desktop_services.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace fs = std::filesystem;

namespace {

std::string trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

/// The value of "name=" in a dbus-monitor header line, up to the next
/// space or ";".
std::string header_field(const std::string& line, const std::string& name) {
  // The leading space ties the match to a whole field name, so "path" cannot match the tail of a
  // longer one.
  const std::string key = " " + name + "=";
  const auto start = line.find(key);
  if (start == std::string::npos) return "";
  const auto value = start + key.size();
  // This value holds a space itself; the general cut below would return just "(null".
  if (line.compare(value, 18, "(null destination)") == 0) return "(null destination)";
  const auto end = line.find_first_of(" ;", value);
  return line.substr(value, end == std::string::npos ? std::string::npos : end - value);
}

/// A string as dbus-monitor prints it: in double quotes, no escapes.
std::string quoted_value(const std::string& text) {
  const auto open = text.find('"');
  const auto close = text.rfind('"');
  // A text with no quote, or a single one, comes back unchanged; an empty pair of quotes gives an
  // empty string. Searching the end from the right keeps quotes inside the value.
  if (open == std::string::npos || close <= open) return text;
  return text.substr(open + 1, close - open - 1);
}

std::string hex_pixel(const json& pixel) {
  static const char* HEX = "0123456789abcdef";
  std::string out;
  for (const json& channel : pixel) {
    const int value = channel.get<int>();
    // High four bits first, then the low four: 255, 0, 0, 255 becomes "ff0000ff". Bits above the
    // low eight are dropped.
    out += HEX[(value >> 4) & 15];
    out += HEX[value & 15];
  }
  return out;
}

}  // namespace

LauncherMonitor::LauncherMonitor(const std::string& bus_address) {
  SpawnOptions options;
  options.argv = {"dbus-monitor", "--session",
                  "type='signal',interface='com.canonical.Unity.LauncherEntry'"};
  options.env = bus_environment(bus_address);
  options.capture_stdout = true;
  process_ = std::make_unique<Subprocess>(options);
  reader_ = std::thread([this] { read_output(); });
  std::unique_lock lock(mutex_);
  // dbus-monitor loses its unique name's ownership (NameLost) once it has
  // become a monitor; from then on it sees every matching signal.
  if (!changed_.wait_for(lock, DEFAULT_TIMEOUT, [this] { return is_ready_ || is_done_; }) ||
      !is_ready_) {
    // The reader takes mutex_ to set is_done_ before it ends, so joining with the lock held would
    // deadlock. The join has to come before the throw: the destructor does not run for a
    // half-built object, and destroying a joinable std::thread ends the program.
    lock.unlock();
    process_->terminate_group();
    reader_.join();
    throw std::runtime_error("dbus-monitor did not start monitoring");
  }
}

LauncherMonitor::~LauncherMonitor() {
  // Ending the process closes the pipe's writing end, which makes the reader's blocking read()
  // return 0 and lets the join finish.
  process_->terminate_group();
  reader_.join();
}

void LauncherMonitor::read_output() {
  std::string pending;
  std::vector<std::string> message;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(process_->stdout_fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    // Takes whole lines only; a line cut by the end of the buffer stays in pending until a later
    // read brings the rest.
    for (auto newline = pending.find('\n'); newline != std::string::npos;
         newline = pending.find('\n')) {
      const std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      // A message starts at the first column; its arguments are indented.
      if (!line.empty() && line[0] != ' ') {
        if (!message.empty()) parse_message(message);
        message.clear();
      }
      message.push_back(line);
    }
    // dbus-monitor flushes after each message, so a message is complete once
    // the output pauses.
    pollfd pfd{process_->stdout_fd(), POLLIN, 0};
    // Zero means 50 ms without output. Without this, the newest message would wait for the next
    // header before being parsed. More data or a hang-up gives a nonzero result, and the message
    // is kept for the next round or for the parse after the loop.
    if (poll(&pfd, 1, 50) == 0 && !message.empty()) {
      parse_message(message);
      message.clear();
    }
  }
  if (!message.empty()) parse_message(message);
  // Setting the flag under the mutex keeps a waiter from missing it between its check and its
  // sleep.
  std::lock_guard lock(mutex_);
  is_done_ = true;
  changed_.notify_all();
}

void LauncherMonitor::parse_message(const std::vector<std::string>& lines) {
  const std::string& header = lines.front();
  // Held until the signal is stored, so other threads see a signal complete or not at all.
  std::lock_guard lock(mutex_);
  // This one marks readiness and is not recorded as a signal.
  if (header.find("member=NameLost") != std::string::npos) {
    is_ready_ = true;
    changed_.notify_all();
    return;
  }
  if (!header.starts_with("signal ") ||
      header.find("interface=com.canonical.Unity.LauncherEntry") == std::string::npos) {
    return;
  }
  LauncherSignal signal;
  signal.sender = header_field(header, "sender");
  signal.destination = header_field(header, "destination");
  signal.path = header_field(header, "path");
  signal.interface = header_field(header, "interface");
  signal.member = header_field(header, "member");
  std::string key;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    signal.text += line + "\n";
    const std::string item = trim(line);
    // Top-level arguments are indented by three spaces; a container's
    // closing bracket is too.
    const bool is_top_level = line.size() > 3 && line.compare(0, 3, "   ") == 0 && line[3] != ' ' &&
                              item != "]" && item != ")";
    if (is_top_level) {
      const std::string type = item.substr(0, item.find(' '));
      signal.argument_types.push_back(type);
      if (type == "string" && signal.argument_types.size() == 1) signal.uri = quoted_value(item);
      continue;
    }
    // Only the first string of an entry is its key; the check on key keeps strings nested in the
    // value from replacing it.
    if (item.starts_with("string ") && key.empty()) {
      key = quoted_value(item);
    } else if (item.starts_with("variant ")) {
      // Skips the eight characters of "variant " and the padding after them: "variant    double
      // 0.5" is stored as {"double", "0.5"}. A string value keeps its quotes.
      const std::string typed = trim(item.substr(8));
      const auto space = typed.find(' ');
      signal.properties[key] = {typed.substr(0, space),
                                space == std::string::npos ? "" : trim(typed.substr(space + 1))};
    } else if (item == ")") {
      // The entry ends here, so the next string seen is a new key.
      key.clear();
    }
  }
  signal.text = header + "\n" + signal.text;
  signals_.push_back(std::move(signal));
  changed_.notify_all();
}

std::vector<LauncherSignal> LauncherMonitor::signals() const {
  std::lock_guard lock(mutex_);
  return signals_;
}

std::vector<LauncherSignal> LauncherMonitor::wait_for(std::size_t count,
                                                      std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Also returns when time runs out or dbus-monitor has ended, so the caller may get fewer than
  // count and has to check the size.
  changed_.wait_for(lock, timeout, [&] { return signals_.size() >= count || is_done_; });
  return signals_;
}

std::filesystem::path install_desktop_entry(const DesktopSandbox& sandbox) {
  std::string entry = read_file(TOLVI_E2E_DESKTOP_ENTRY);
  // The newlines on both sides match the whole line, so a TryExec= line is not taken for it; the
  // replacement puts both back.
  const std::string exec = "\nExec=tolvi %u\n";
  const std::size_t at = entry.find(exec);
  if (at == std::string::npos) throw std::runtime_error("the desktop entry has no Exec=tolvi %u");
  entry.replace(at, exec.size(), "\nExec=" + TolviProcess::executable().string() + " %u\n");
  const std::filesystem::path path =
      sandbox.data_home() / "applications" / "de.tolvi.Tolvi.desktop";
  write_file(path, entry);
  const std::filesystem::path associations = sandbox.config_home() / "mimeapps.list";
  std::string list = read_file(associations);
  const std::string defaults = "[Default Applications]\n";
  const std::size_t group = list.find(defaults);
  if (group == std::string::npos) throw std::runtime_error("no default applications");
  // Goes directly below the group's heading, as a key belongs to the group it stands under. The
  // file name must equal the one the entry was written to above.
  list.insert(group + defaults.size(), "x-scheme-handler/tolvi=de.tolvi.Tolvi.desktop\n");
  write_file(associations, list);
  return path;
}

std::vector<std::filesystem::path> tray_picture_dirs(const std::filesystem::path& runtime_dir) {
  std::vector<std::filesystem::path> dirs;
  // Throws when the directory does not exist; the order of the results is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(runtime_dir)) {
    if (entry.path().filename().string().starts_with("tolvi-tray-")) dirs.push_back(entry.path());
  }
  return dirs;
}

std::string shown_label(const std::string& label) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '_') {
      // Skips the second of a pair, so "a__b_c" becomes "a_bc". A lone underscore at the end is
      // dropped.
      if (i + 1 < label.size() && label[i + 1] == '_') {
        out += '_';
        ++i;
      }
      continue;
    }
    out += label[i];
  }
  return out;
}

std::vector<std::string> menu_lines(const json& layout) {
  std::vector<std::string> lines;
  // Reads the direct children only; a submenu is marked on its parent's line, not listed.
  // Properties absent from the layout take the defaults given here, such as enabled and visible.
  for (const json& item : layout.value("children", json::array())) {
    if (item.value("type", "") == "separator") {
      lines.push_back("---");
      continue;
    }
    std::string line;
    if (item.value("toggle-type", "") == "checkmark") {
      // Any state other than 1 shows as unchecked.
      line = item.value("toggle-state", 0) == 1 ? "[x] " : "[ ] ";
    } else if (item.contains("toggle-type")) {
      // Other toggle types are spelled out, for example "(radio) ".
      line = "(" + item["toggle-type"].get<std::string>() + ") ";
    }
    line += shown_label(item.value("label", ""));
    if (item.contains("icon-data")) {
      const json& icon = item["icon-data"];
      line += " {" + std::to_string(icon.value("width", 0)) + "x" +
              std::to_string(icon.value("height", 0)) + " " +
              hex_pixel(icon.value("center", json::array())) + "}";
    }
    if (item.contains("icon-name")) line += " icon-name=" + item["icon-name"].dump();
    if (!item.value("enabled", true)) line += " (disabled)";
    if (!item.value("visible", true)) line += " (hidden)";
    if (item.contains("shortcut")) line += " shortcut=" + item["shortcut"].dump();
    if (!item.value("children", json::array()).empty()) line += " (submenu)";
    lines.push_back(line);
  }
  return lines;
}

std::optional<int> menu_item_id(const json& layout, const std::string& shown) {
  for (const json& item : layout.value("children", json::array())) {
    // Separators are skipped because their missing label would match an empty `shown`. The first
    // match wins, and submenus are not searched.
    if (item.value("type", "") != "separator" && shown_label(item.value("label", "")) == shown) {
      return item["id"].get<int>();
    }
  }
  return std::nullopt;
}

DesktopTest::DesktopTest() {
  const char* log_dir = std::getenv("TOLVI_E2E_BUS_LOG");
  if (!log_dir || !*log_dir) return;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // Parameterized tests have slashes in their names, which would otherwise be read as directories
  // in the log's path.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const fs::path log = fs::path(log_dir) / (name + ".log");
  SpawnOptions options;
  // The path arrives as $0, so the shell does not parse its characters as script. exec replaces
  // the shell with dbus-monitor, leaving no shell in between when the process is ended.
  options.argv = {"sh", "-c", "exec dbus-monitor --session > \"$0\"", log.string()};
  options.env = bus_environment(bus_.address());
  bus_log_ = std::make_unique<Subprocess>(options);
  // Monitoring once it has given up its own name.
  wait_until([&] { return read_file(log).find("member=NameLost") != std::string::npos; });
}

FakeTrayHost& DesktopTest::start_tray_host() {
  // On a repeated call the new host is built before the old one is destroyed, and references
  // returned earlier become invalid.
  tray_host_ = std::make_unique<FakeTrayHost>(bus_.address());
  return *tray_host_;
}

FakeNotificationServer& DesktopTest::start_notification_server(bool is_unicast,
                                                               bool reads_body_markup) {
  // As with the tray host, old and new overlap on a repeated call; a test that wants the old
  // server gone first resets notification_server_ beforehand.
  notification_server_ =
      std::make_unique<FakeNotificationServer>(bus_.address(), is_unicast, reads_body_markup);
  return *notification_server_;
}

std::unique_ptr<TolviProcess> DesktopTest::start_second(TolviOptions options) {
  // The fixture's address is filled in only when the caller chose none, either as an option or
  // through the environment.
  if (options.server_url.empty() && !options.env.contains("TOLVI_SERVER_URL")) {
    options.server_url = app_url();
  }
  return std::make_unique<TolviProcess>(sandbox_, shared_xvfb().display(), bus_.address(), options);
}

std::vector<json> DesktopTest::page_events(const std::string& name) const {
  return reports_where([&](const json& report) {
    return report.value("kind", "") == "event" && report.value("name", "") == name;
  });
}

std::vector<json> DesktopTest::wait_for_page_events(const std::string& name, std::size_t count,
                                                    std::chrono::milliseconds timeout) {
  std::vector<json> events;
  wait_until(
      [&] {
        // Each poll replaces the list, so after a timeout the caller still gets the latest events.
        events = page_events(name);
        return events.size() >= count;
      },
      timeout);
  return events;
}

void DesktopTest::send_state(const PageDocument& page, const json& state) {
  // JSON text is a valid JavaScript expression, so the state can be pasted in as the argument.
  eval(page, "window.tolviDesktop.state(" + state.dump() + ");");
}

void DesktopTest::close_to_tray(XWindow window) {
  x11().request_close(window);
  EXPECT_TRUE(wait_until([&] { return !x11().is_viewable(window); }))
      << "the close request did not hide the window";
  // A window also disappears when its process ends, so the check above alone could not tell hiding
  // from exiting.
  EXPECT_TRUE(tolvi().is_running()) << "the close request ended tolvi";
}

bool DesktopTest::wait_shown(XWindow window, std::chrono::milliseconds timeout) {
  return wait_until([&] { return x11().is_viewable(window); }, timeout);
}

void DesktopTest::quit_from_tray_and_expect_clean_exit(FakeTrayHost& host,
                                                       const std::string& label) {
  const auto layout = host.menu();
  // A failed ASSERT leaves this function only, not the calling test. It also guards the
  // dereference below.
  ASSERT_TRUE(layout) << host.describe();
  const auto quit = menu_item_id(*layout, label);
  ASSERT_TRUE(quit) << host.describe();
  ASSERT_EQ("", host.click(*quit));
  expect_clean_exit();
}

}  // namespace e2e
