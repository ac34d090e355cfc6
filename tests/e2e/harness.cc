/*
 * Builds the surroundings in which end-to-end tests run tolvi, and starts it there.
 * register_xvfb_environment() has to run before the tests so that gtest creates the shared X
 * server; without it shared_xvfb() throws. A DesktopSandbox lays out a temporary desktop, and its
 * environment() map is the base that tolvi_environment() extends with display, bus and per-test
 * changes. TolviProcess passes the resulting list to Subprocess. Addresses opened through the
 * default application come back through a log that the sandbox's script appends to and opened()
 * reads.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace e2e {

sockaddr_un unix_socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // `>=` keeps one byte for the terminating NUL: with Linux's 108-byte sun_path, 107 bytes pass
  // and 108 throw. The copy below leaves the NUL out and relies on the zeroed struct for it.
  if (text.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, text.c_str(), text.size());
  return address;
}

namespace fs = std::filesystem;

namespace {

std::vector<std::string> to_env_list(const std::map<std::string, std::string>& env) {
  std::vector<std::string> list;
  for (const auto& [name, value] : env) list.push_back(name + "=" + value);
  return list;
}

}  // namespace

// The display number arrives on descriptor 3.
Xvfb::Xvfb()
    : ReportingDaemon("xvfb", [](const fs::path&) {
        return std::vector<std::string>{"Xvfb",      "-displayfd",   "3",
                                        "-nolisten", "tcp",          "-screen",
                                        "0",         "1280x1024x24", "-noreset"};
      }) {}

namespace {

// Null except between SetUp and TearDown of the environment below, so a reference from
// shared_xvfb() must not be kept past the last test.
std::unique_ptr<Xvfb> g_xvfb;

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_xvfb = std::make_unique<Xvfb>(); }
  void TearDown() override { g_xvfb.reset(); }
};

}  // namespace

const Xvfb& shared_xvfb() {
  if (!g_xvfb) throw std::runtime_error("no shared Xvfb: register_xvfb_environment() in main");
  return *g_xvfb;
}

// gtest takes ownership of the environment and deletes it; call this before RUN_ALL_TESTS().
void register_xvfb_environment() { ::testing::AddGlobalTestEnvironment(new XvfbEnvironment); }

DesktopSandbox::DesktopSandbox() : dir_("tolvi-e2e-desktop") {
  for (const fs::path& dir : {home(), data_home(), config_home(), cache_home(), root() / "tmp",
                              root() / "system-data", root() / "system-config"}) {
    fs::create_directories(dir);
  }
  // The system data directory is the real one (GSettings schemas, icons, the
  // MIME database) without its applications, so that no handler installed on
  // this machine can take an address before the recording one does.
  for (const auto& entry : fs::directory_iterator("/usr/share")) {
    if (entry.path().filename() == "applications") continue;
    fs::create_directory_symlink(entry.path(), root() / "system-data" / entry.path().filename());
  }
  fs::create_directories(runtime_dir());
  // `replace` sets exactly 0700 whatever the umask was; tolvi passes over a runtime directory that
  // others may enter and puts its socket elsewhere.
  fs::permissions(runtime_dir(), fs::perms::owner_all, fs::perm_options::replace);

  // The desktop's default application for web and mail addresses; GIO finds
  // it through the MIME association files of the XDG directories.
  const fs::path opener = root() / "opener.sh";
  // Appends one line per start, so the log keeps the order of openings. The address goes in as an
  // argument of printf, not as its format, so a `%20` in it is recorded unchanged.
  write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_log().string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(data_home() / "applications");
  // `%u` passes a single address, which the script receives as `$1`.
  write_file(data_home() / "applications" / "tolvi-test-opener.desktop",
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Tolvi test opener\n"
             "Exec=" +
                 opener.string() +
                 " %u\n"
                 "NoDisplay=true\n"
                 "Terminal=false\n"
                 "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                 "inode/directory;\n");
  write_file(config_home() / "mimeapps.list",
             "[Default Applications]\n"
             "x-scheme-handler/http=tolvi-test-opener.desktop\n"
             "x-scheme-handler/https=tolvi-test-opener.desktop\n"
             "x-scheme-handler/mailto=tolvi-test-opener.desktop\n"
             "inode/directory=tolvi-test-opener.desktop\n");
}

std::map<std::string, std::string> DesktopSandbox::environment() const {
  return {
      {"HOME", home()},
      {"TMPDIR", root() / "tmp"},
      {"XDG_DATA_HOME", data_home()},
      {"XDG_CONFIG_HOME", config_home()},
      {"XDG_RUNTIME_DIR", runtime_dir()},
      {"XDG_CACHE_HOME", cache_home()},
      {"XDG_DATA_DIRS", root() / "system-data"},
      {"XDG_CONFIG_DIRS", root() / "system-config"},
  };
}

std::vector<std::string> DesktopSandbox::opened() const {
  return test_support::lines_of(read_file(opened_log()));
}

std::vector<std::string> DesktopSandbox::wait_for_opened(std::size_t count,
                                                         std::chrono::milliseconds timeout) const {
  std::vector<std::string> lines;
  // The result of the wait is dropped: on a timeout the caller gets the lines of the last poll,
  // possibly fewer than `count`, and has to check them.
  wait_until(
      [&] {
        lines = opened();
        return lines.size() >= count;
      },
      timeout);
  return lines;
}

std::vector<std::string> tolvi_environment(const DesktopSandbox& sandbox,
                                           const std::string& display,
                                           const std::string& bus_address,
                                           const TolviOptions& options) {
  std::map<std::string, std::string> env = sandbox.environment();
  env["PATH"] = test_support::search_path();
  env["DISPLAY"] = display;
  env["DBUS_SESSION_BUS_ADDRESS"] = bus_address;
  // Without it GTK starts the accessibility bus, which outlives the test.
  env["NO_AT_BRIDGE"] = "1";
  env["TOLVI_SERVER_URL"] = options.server_url;
  // Port 9 (discard) on the loopback: an update check fails at once and no
  // test ever reaches the network.
  env["TOLVI_UPDATE_URL"] = "http://127.0.0.1:9";
  // Applied last so that a test can override every value set above: {"DISPLAY", nullopt} removes
  // the display again, while an empty string leaves the variable set but empty.
  for (const auto& [name, value] : options.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  return to_env_list(env);
}

TolviProcess::TolviProcess(const DesktopSandbox& sandbox, const std::string& display,
                           const std::string& bus_address, const TolviOptions& options) {
  // Shared by all sandboxes of the test binary, so several starts in one sandbox, such as a first
  // and a second instance, write to separate files: tolvi-1.stderr, tolvi-2.stderr.
  static std::atomic<int> started{0};
  stderr_path_ = sandbox.root() / ("tolvi-" + std::to_string(++started) + ".stderr");

  SpawnOptions spawn;
  spawn.argv = {options.executable.value_or(executable()).string()};
  spawn.argv.insert(spawn.argv.end(), options.args.begin(), options.args.end());
  spawn.env = tolvi_environment(sandbox, display, bus_address, options);
  spawn.stderr_path = stderr_path_;
  // Maps the test's descriptor to number 2 in the child.
  if (options.stderr_fd) spawn.pass_fds = {{*options.stderr_fd, 2}};
  spawn.umask = options.umask;
  spawn.closed_fds = options.closed_fds;
  process_ = std::make_unique<Subprocess>(spawn);
}

// Reads the file anew at each call, so while tolvi still runs the result is only what it has
// written so far.
std::string TolviProcess::standard_error() const { return read_file(stderr_path_); }

fs::path TolviProcess::executable() { return TOLVI_EXECUTABLE; }

}  // namespace e2e
