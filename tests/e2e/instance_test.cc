// One instance per user: a second start hands off to the running one over
// its Unix socket and exits; the running one shows its window. What else
// arrives on that socket does nothing and cannot hold the listener up.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <stdexcept>

#include "desktop_services.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// How long the listener may take to serve the next client after one that
/// neither writes nor closes.
constexpr auto NEXT_CLIENT_BOUND = 3s;

using Instance = DesktopTest;

bool is_unix_socket(const fs::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

/// A raw client of the instance socket.
class SocketClient {
 public:
  explicit SocketClient(const fs::path& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unix_socket_address(path);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to " + path.string() + ": " + std::strerror(errno));
    }
    // A listener that stops reading must not block a writing test for ever.
    timeval timeout{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  }
  ~SocketClient() { close(fd_); }
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  /// False when the peer is gone.
  bool send_bytes(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  void finish() { shutdown(fd_, SHUT_WR); }
  /// Waits until the listener has closed its end, which it does once it has
  /// served the request; false when it has not within `timeout`.
  bool wait_served(std::chrono::milliseconds timeout) {
    timeval limit{static_cast<time_t>(timeout.count() / 1000),
                  static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte = 0;
    for (;;) {
      const ssize_t n = recv(fd_, &byte, 1, 0);
      if (n < 0 && errno == EINTR) continue;
      // The listener never answers: end of stream (or a reset) means it closed.
      return n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
    }
  }

 private:
  int fd_ = -1;
};

/// How a second start ended and how long it took from exec to exit.
struct SecondStart {
  std::optional<ExitStatus> status;
  std::chrono::duration<double, std::milli> wall{};
  std::string standard_error;
};

/// Starts a second tolvi with `start`, waits for it to end (polling every
/// millisecond, so the time is exact to about that) and ends its group.
SecondStart run_second_start(const std::function<std::unique_ptr<TolviProcess>()>& start) {
  SecondStart result;
  const auto began = Clock::now();
  std::unique_ptr<TolviProcess> second = start();
  // WNOWAIT leaves the child for the harness to reap; this only watches.
  siginfo_t info{};
  bool has_ended = false;
  for (const auto deadline = began + DEFAULT_TIMEOUT; Clock::now() < deadline;) {
    info = {};
    if (waitid(P_PID, static_cast<id_t>(second->pid()), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
        info.si_pid != 0) {
      has_ended = true;
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  result.wall = Clock::now() - began;
  if (has_ended) result.status = second->wait_exit(1s);
  result.standard_error = second->standard_error();
  second->kill();
  return result;
}

TEST_F(Instance, SecondStartHandsOffAndTheFirstShowsItsHiddenWindow) {
  // A tray host: a close request hides the window instead of quitting.
  start_tray_host();
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  ASSERT_TRUE(is_unix_socket(sandbox_.runtime_dir() / "tolvi.sock"));
  EXPECT_EQ(json(3), eval(page, "window.kept = 3; return window.kept;"));

  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
  };
  const std::vector<Case> cases = {
      {"without a display", {{"DISPLAY", std::nullopt}}},
      {"from a desktop session", {}},
      {"without a display again", {{"DISPLAY", std::nullopt}}},
      {"without a display and a bus",
       {{"DISPLAY", std::nullopt}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}}},
  };
  std::vector<double> walls_ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    close_to_tray(window);
    const SecondStart second = run_second_start([&] { return start_second({.env = c.env}); });
    EXPECT_EQ(ExitStatus::with_code(0), second.status);
    EXPECT_EQ("", second.standard_error);
    EXPECT_TRUE(wait_shown(window)) << "the first instance did not show its window";
    EXPECT_TRUE(tolvi().is_running());
    walls_ms.push_back(second.wall.count());
  }
  // The same document all along: nothing was reloaded.
  EXPECT_EQ(json(3), eval(page, "return window.kept;"));
  EXPECT_EQ(1u, reports_where([](const json& r) { return r.value("kind", "") == "hello"; }).size());

  std::sort(walls_ms.begin(), walls_ms.end());
  std::cout << std::fixed << std::setprecision(1)
            << "[ FIGURE   ] second start, exec to exit with status 0 (" << walls_ms.size()
            << " runs): median " << walls_ms[walls_ms.size() / 2] << " ms, min " << walls_ms.front()
            << " ms, max " << walls_ms.back() << " ms\n";
  RecordProperty("hand_off_wall_median_ms", std::to_string(walls_ms[walls_ms.size() / 2]));
  quit_and_expect_clean_exit(page);
}

/// The startup-notification message with which GTK ends the launcher's
/// startup sequence `token` once the window is shown.
std::string startup_completed(const std::string& token) { return "remove: ID=\"" + token + "\""; }

TEST_F(Instance, ASecondStartHandsItsLaunchersTokenToTheWindowItShows) {
  // A tray host: a close request hides the window instead of quitting.
  start_tray_host();
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  const fs::path socket_path = sandbox_.runtime_dir() / "tolvi.sock";
  x11().watch_startup_messages();

  using Env = std::map<std::string, std::optional<std::string>>;
  struct Case {
    const char* what;
    /// The second start's environment, or the raw requests a client sends
    /// (each in a connection of its own) instead of a second start.
    Env env;
    std::vector<std::string> raw_requests;
    /// The token the window is shown with ("" for none): GTK ends its
    /// startup sequence then, and takes the user time from a "_TIME<n>".
    std::string token;
    std::optional<unsigned long> user_time;
  };
  // A token-less case is followed by one with a token, whose message shows
  // that no message came before it.
  const std::vector<Case> cases = {
      {"an X11 launcher",
       {{"DESKTOP_STARTUP_ID", "launcher-1_TIME3000001"}},
       {},
       "launcher-1_TIME3000001",
       3000001},
      {"a raw client that speaks only show", {}, {"show"}, "", std::nullopt},
      {"a Wayland launcher",
       {{"XDG_ACTIVATION_TOKEN", "wayland-token-3"}},
       {},
       "wayland-token-3",
       std::nullopt},
      {"an invalid token: shown without one",
       {{"DESKTOP_STARTUP_ID", "launcher 4_TIME3000004"}},
       {},
       "",
       std::nullopt},
      {"a raw client: token, then show",
       {},
       {"token raw-5_TIME3000005", "show"},
       "raw-5_TIME3000005",
       3000005},
      {"a raw client's show after that: the token was used", {}, {"show"}, "", std::nullopt},
      {"both: the Wayland token wins",
       {{"XDG_ACTIVATION_TOKEN", "wayland-token-7"},
        {"DESKTOP_STARTUP_ID", "launcher-7_TIME3000007"}},
       {},
       "wayland-token-7",
       std::nullopt},
      {"an invalid Wayland token: the X11 one",
       {{"XDG_ACTIVATION_TOKEN", "not a token"}, {"DESKTOP_STARTUP_ID", "launcher-8_TIME3000008"}},
       {},
       "launcher-8_TIME3000008",
       3000008},
  };
  std::vector<std::string> completed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    close_to_tray(window);
    const std::optional<unsigned long> time_before = x11().user_time(window);
    if (c.raw_requests.empty()) {
      Env env = c.env;
      env["DISPLAY"] = std::nullopt;
      const SecondStart second = run_second_start([&] { return start_second({.env = env}); });
      EXPECT_EQ(ExitStatus::with_code(0), second.status);
      EXPECT_EQ("", second.standard_error);
    } else {
      for (const std::string& request : c.raw_requests) {
        SocketClient client(socket_path);
        ASSERT_TRUE(client.send_bytes(request));
        client.finish();
        EXPECT_TRUE(client.wait_served(5s));
      }
    }
    EXPECT_TRUE(wait_shown(window)) << "the first instance did not show its window";
    EXPECT_EQ(c.user_time ? c.user_time : time_before, x11().user_time(window));
    if (!c.token.empty()) {
      completed.push_back(startup_completed(c.token));
      EXPECT_EQ(completed, x11().startup_messages(completed.size(), DEFAULT_TIMEOUT));
    }
  }
  quit_and_expect_clean_exit(page);
}

/// A click on a launcher: launch_entry.py starts the entry through GLib's
/// GDesktopAppInfo with GDK's launch context on the test's display, stamped
/// with the click's X server time, in tolvi's environment.
class LauncherClick {
 public:
  LauncherClick(const std::vector<std::string>& env, const fs::path& entry, unsigned long time) {
    SpawnOptions options;
    options.argv = {"/usr/bin/python3", TOLVI_E2E_LAUNCH_ENTRY, entry.string(),
                    std::to_string(time)};
    options.env = env;
    options.capture_stdout = true;
    options.inherit_stderr = true;
    process_ = std::make_unique<Subprocess>(options);
    startup_id_ = read_line(process_->stdout_fd(), DEFAULT_TIMEOUT).value_or("");
    const std::string pid = read_line(process_->stdout_fd(), DEFAULT_TIMEOUT).value_or("");
    if (pid.empty()) throw std::runtime_error("the launcher started nothing");
    pid_ = static_cast<pid_t>(std::stol(pid));
  }

  /// The startup id GLib gave the start ("" for none).
  const std::string& startup_id() const { return startup_id_; }
  /// The started tolvi.
  pid_t pid() const { return pid_; }
  /// How the started tolvi ended, as the launcher saw it: "0", "signal 9";
  /// nullopt when it did not end in time.
  std::optional<std::string> wait_exit(std::chrono::milliseconds timeout = DEFAULT_TIMEOUT) {
    return read_line(process_->stdout_fd(), timeout);
  }

 private:
  std::unique_ptr<Subprocess> process_;
  std::string startup_id_;
  pid_t pid_ = 0;
};

/// Waits until the startup-notification messages include `message`; every
/// message seen goes to `seen`, for failure messages.
bool wait_for_startup_message(X11Client& x11, const std::string& message,
                              std::vector<std::string>& seen) {
  return wait_until([&] {
    seen = x11.startup_messages(0, 0ms);
    return std::find(seen.begin(), seen.end(), message) != seen.end();
  });
}

TEST_F(Instance, ALaunchersFirstStartEndsItsStartupSequenceWithTheWindow) {
  const fs::path entry = install_desktop_entry(sandbox_);
  x11().watch_startup_messages();
  constexpr unsigned long CLICK_TIME = 4000001;
  LauncherClick click(tolvi_environment(sandbox_, shared_xvfb().display(), bus_.address(),
                                        {.server_url = app_url()}),
                      entry, CLICK_TIME);
  // StartupNotify=true: GLib asked the launch context for an id.
  EXPECT_TRUE(click.startup_id().ends_with("_TIME" + std::to_string(CLICK_TIME)))
      << click.startup_id();
  const PageDocument page = wait_for_document();
  const std::optional<XWindow> window =
      x11().wait_for_window("Tolvi", click.pid(), DEFAULT_TIMEOUT);
  ASSERT_TRUE(window) << "the launched tolvi shows no window";
  EXPECT_EQ(CLICK_TIME, x11().user_time(*window));
  std::vector<std::string> messages;
  EXPECT_TRUE(wait_for_startup_message(x11(), startup_completed(click.startup_id()), messages))
      << testing::PrintToString(messages);
  run(page, R"(window.ipc.postMessage('{"type":"quit"}');)");
  EXPECT_EQ("0", click.wait_exit());
}

TEST_F(Instance, ALaunchersSecondStartHandsTheFocusToTheRunningWindow) {
  const fs::path entry = install_desktop_entry(sandbox_);
  // A tray host: a close request hides the window instead of quitting.
  start_tray_host();
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  x11().watch_startup_messages();

  struct Case {
    const char* what;
    std::function<void()> leave_window;
    unsigned long click_time;
  };
  const std::vector<Case> cases = {
      {"in the tray", [&] { close_to_tray(window); }, 4000011},
      {"on screen", [] {}, 4000012},
      {"minimised",
       [&] {
         x11().iconify(window);
         EXPECT_TRUE(wait_until([&] { return !x11().is_viewable(window); }));
       },
       4000013},
      {"in the tray again", [&] { close_to_tray(window); }, 4000014},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.leave_window();
    LauncherClick click(tolvi_environment(sandbox_, shared_xvfb().display(), bus_.address(),
                                          {.server_url = app_url()}),
                        entry, c.click_time);
    EXPECT_TRUE(click.startup_id().ends_with("_TIME" + std::to_string(c.click_time)))
        << click.startup_id();
    EXPECT_EQ("0", click.wait_exit());
    EXPECT_TRUE(wait_shown(window)) << "the first instance did not show its window";
    EXPECT_TRUE(wait_until([&] { return x11().user_time(window) == c.click_time; }))
        << "user time " << x11().user_time(window).value_or(0);
    std::vector<std::string> messages;
    EXPECT_TRUE(wait_for_startup_message(x11(), startup_completed(click.startup_id()), messages))
        << testing::PrintToString(messages);
  }
  // The same document all along: the clicks only showed the window.
  EXPECT_EQ(1u, reports_where([](const json& r) { return r.value("kind", "") == "hello"; }).size());
  quit_and_expect_clean_exit(page);
}

/// An instance of an earlier version as a second start meets it: a listener
/// at the socket path that reads each connection to its end (or, as the
/// version before links did, until it has more than `read_bound` bytes)
/// and knows only "show". Records what it read of every connection.
class EarlierInstance {
 public:
  explicit EarlierInstance(const fs::path& path, std::size_t read_bound = SIZE_MAX)
      : read_bound_(read_bound) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unix_socket_address(path);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 16) != 0) {
      throw std::runtime_error("cannot listen at " + path.string() + ": " + std::strerror(errno));
    }
  }
  ~EarlierInstance() { close(fd_); }
  EarlierInstance(const EarlierInstance&) = delete;
  EarlierInstance& operator=(const EarlierInstance&) = delete;

  /// Serves connections until one brings exactly "show" (as the earlier
  /// listener, which then shows its window) or `timeout` passes; returns
  /// every connection's content in order.
  std::vector<std::string> serve_until_show(std::chrono::milliseconds timeout) {
    std::vector<std::string> contents;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      pollfd waiting{fd_, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string content;
      char buffer[4096];
      timeval limit{5, 0};
      setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      for (ssize_t n; content.size() <= read_bound_ &&
                      (n = recv(connection, buffer, sizeof buffer, 0)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
      }
      close(connection);
      contents.push_back(content);
      if (content == "show") break;
    }
    return contents;
  }

 private:
  int fd_ = -1;
  std::size_t read_bound_;
};

TEST_F(Instance, AnEarlierInstanceGetsAShowOfItsOwnFromAStartWithAToken) {
  const fs::path socket_path = sandbox_.runtime_dir() / "tolvi.sock";
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    std::vector<std::string> contents;
  };
  const std::vector<Case> cases = {
      {"an X11 launcher's token",
       {{"DESKTOP_STARTUP_ID", "launcher_TIME42"}},
       {"token launcher_TIME42", "show"}},
      {"a Wayland launcher's token", {{"XDG_ACTIVATION_TOKEN", "wl"}}, {"token wl", "show"}},
      {"no token", {}, {"show"}},
      {"an invalid token", {{"DESKTOP_STARTUP_ID", "a b"}}, {"show"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(socket_path);
    EarlierInstance earlier(socket_path);
    auto env = c.env;
    env["DISPLAY"] = std::nullopt;
    std::unique_ptr<TolviProcess> second = start_second({.env = env});
    EXPECT_EQ(c.contents, earlier.serve_until_show(DEFAULT_TIMEOUT));
    EXPECT_EQ(ExitStatus::with_code(0), second->wait_exit());
    EXPECT_EQ("", second->standard_error());
    second->kill();
  }
}

TEST_F(Instance, AnEarlierInstanceIgnoresALinkAndStillShowsItsWindow) {
  const fs::path socket_path = sandbox_.runtime_dir() / "tolvi.sock";
  // The listener before links read at most the longest token request.
  constexpr std::size_t EARLIER_BOUND = 6 + 512;
  const std::string longest = "tolvi://" + std::string(8192 - 8, 'l');
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    /// What the earlier instance read of each connection, as prefixes.
    std::vector<std::string> contents;
  };
  const std::vector<Case> cases = {
      {"a link", {"tolvi://bot/b2?x=%C3%A4"}, {}, {"link tolvi://bot/b2?x=%C3%A4", "show"}},
      {"a token and a link",
       {"tolvi://a"},
       {{"DESKTOP_STARTUP_ID", "launcher_TIME42"}},
       {"token launcher_TIME42", "link tolvi://a", "show"}},
      {"the longest link, read in part", {longest}, {}, {"link tolvi://llll", "show"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(socket_path);
    EarlierInstance earlier(socket_path, EARLIER_BOUND);
    auto env = c.env;
    env["DISPLAY"] = std::nullopt;
    std::unique_ptr<TolviProcess> second = start_second({.env = env, .args = c.args});
    const std::vector<std::string> contents = earlier.serve_until_show(DEFAULT_TIMEOUT);
    ASSERT_EQ(c.contents.size(), contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) {
      EXPECT_TRUE(contents[i].starts_with(c.contents[i])) << contents[i].substr(0, 40);
    }
    EXPECT_EQ(ExitStatus::with_code(0), second->wait_exit());
    EXPECT_EQ("", second->standard_error());
    second->kill();
  }
  // A start with --hidden asks the earlier instance for nothing and ends.
  fs::remove(socket_path);
  EarlierInstance earlier(socket_path, EARLIER_BOUND);
  std::unique_ptr<TolviProcess> hidden =
      start_second({.env = {{"DISPLAY", std::nullopt}}, .args = {"--hidden"}});
  EXPECT_EQ(std::vector<std::string>{""}, earlier.serve_until_show(3s));
  EXPECT_EQ(ExitStatus::with_code(0), hidden->wait_exit());
  hidden->kill();
}

TEST_F(Instance, StaleSocketFileIsTakenOver) {
  const fs::path socket_path = sandbox_.runtime_dir() / "tolvi.sock";
  struct Case {
    const char* what;
    std::function<void()> leave_behind;
  };
  const std::vector<Case> cases = {
      {"from a killed instance",
       [&] {
         start_tolvi();
         wait_for_document();
         ASSERT_TRUE(is_unix_socket(socket_path));
         ASSERT_EQ(0, ::kill(tolvi().pid(), SIGKILL));
         ASSERT_EQ(ExitStatus::by_signal(SIGKILL), tolvi().wait_exit());
         tolvi().kill();
       }},
      {"bound and closed",
       [&] {
         const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         const sockaddr_un address = unix_socket_address(socket_path);
         ASSERT_EQ(0, bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
         close(fd);
       }},
      {"a plain file", [&] { write_file(socket_path, "left over\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(socket_path);
    c.leave_behind();
    ASSERT_TRUE(fs::exists(fs::symlink_status(socket_path)));
    // Nobody listens there: the file is stale.
    EXPECT_THROW(SocketClient{socket_path}, std::runtime_error);

    start_tolvi();
    const PageDocument page = wait_for_document();
    EXPECT_TRUE(is_unix_socket(socket_path));
    // Without a display a start that could not hand off would fail (101).
    const SecondStart second = run_second_start([&] {
      return start_second({.env = {{"DISPLAY", std::nullopt}}});
    });
    EXPECT_EQ(ExitStatus::with_code(0), second.status) << second.standard_error;
    quit_and_expect_clean_exit(page);
  }
}

/// How many times the tray host has seen an item registered.
std::size_t registrations(const FakeTrayHost& host) {
  std::size_t count = 0;
  for (const json& signal : host.signals()) {
    if (signal["member"] == "StatusNotifierItemRegistered") ++count;
  }
  return count;
}

TEST_F(Instance, StartsAtTheSameMomentMakeOneInstance) {
  // A double-click on a launcher, an autostart racing a click: five starts
  // at once. One becomes the instance, with one window and one tray item;
  // the others hand off to it and end with status 0, before opening a
  // display. Twenty rounds, since a race shows only now and then.
  constexpr int ROUNDS = 20;
  constexpr std::size_t STARTS = 5;
  FakeTrayHost& host = start_tray_host();
  for (int round = 1; round <= ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t registered_before = registrations(host);
    std::vector<std::unique_ptr<TolviProcess>> starts;
    for (std::size_t i = 0; i < STARTS; ++i) starts.push_back(start_second());

    // Every start but one ends by itself, with status 0 and nothing said.
    std::vector<TolviProcess*> running;
    ASSERT_TRUE(wait_until([&] {
      running.clear();
      for (const auto& start : starts) {
        if (start->is_running()) running.push_back(start.get());
      }
      return running.size() <= 1;
    })) << running.size()
        << " instances still run";
    ASSERT_EQ(1u, running.size());
    TolviProcess& instance = *running.front();
    for (const auto& start : starts) {
      if (start.get() == &instance) continue;
      EXPECT_EQ(ExitStatus::with_code(0), start->wait_exit(1s));
      EXPECT_EQ("", start->standard_error());
    }

    const PageDocument page = wait_for_document();
    std::size_t windows = 0;
    for (const auto& start : starts) {
      if (start.get() == &instance) {
        EXPECT_TRUE(x11().wait_for_window("Tolvi", start->pid(), DEFAULT_TIMEOUT))
            << "the instance shows no window";
      }
      if (x11().find_window("Tolvi", start->pid())) ++windows;
    }
    EXPECT_EQ(1u, windows);
    ASSERT_TRUE(host.wait_for_item()) << host.describe();
    EXPECT_EQ(registered_before + 1, registrations(host)) << host.describe();

    run(page, R"(window.ipc.postMessage('{"type":"quit"}');)");
    EXPECT_EQ(ExitStatus::with_code(0), instance.wait_exit());
    EXPECT_EQ("", instance.standard_error());
    ASSERT_TRUE(wait_until([&] { return host.items().empty(); })) << host.describe();
  }
}

TEST_F(Instance, LockLeftByAKilledInstanceDoesNotBlockTheNextStart) {
  const fs::path lock_path = sandbox_.runtime_dir() / "tolvi.sock.lock";
  start_tolvi();
  wait_for_document();
  ASSERT_TRUE(fs::is_regular_file(lock_path));
  ASSERT_EQ(0, ::kill(tolvi().pid(), SIGKILL));
  ASSERT_EQ(ExitStatus::by_signal(SIGKILL), tolvi().wait_exit());
  tolvi().kill();

  start_tolvi();
  const PageDocument page = wait_for_document();
  // Without a display a start that could not hand off would fail (101).
  const SecondStart second = run_second_start([&] {
    return start_second({.env = {{"DISPLAY", std::nullopt}}});
  });
  EXPECT_EQ(ExitStatus::with_code(0), second.status) << second.standard_error;
  quit_and_expect_clean_exit(page);
}

TEST_F(Instance, ADataDirectoryThatCannotBeLockedSaysSoOnceAndRunsOn) {
  // An NFS home without a lock daemon: flock on the lock file fails with
  // ENOLCK (an injected failure).
  start_tolvi({.env = {{"LD_PRELOAD", TOLVI_E2E_FLOCK_FAULT}, {"TOLVI_FLOCK_FAULT", "ENOLCK"}}});
  const PageDocument page = wait_for_document();
  // The start's own socket still keeps a second start to a hand-off.
  const SecondStart second = run_second_start([&] {
    return start_second({.env = {{"DISPLAY", std::nullopt}}});
  });
  EXPECT_EQ(ExitStatus::with_code(0), second.status) << second.standard_error;
  run(page, R"(window.ipc.postMessage('{"type":"quit"}');)");
  EXPECT_EQ(ExitStatus::with_code(0), tolvi().wait_exit());
  EXPECT_EQ("Warning: cannot lock data directory " + (sandbox_.data_home() / "tolvi").string() +
                ": No locks available; running without the lock\n",
            tolvi().standard_error());
}

TEST_F(Instance, OtherRequestsDoNothingAndSlowClientsDoNotHoldUpTheNext) {
  // A tray host: a close request hides the window instead of quitting.
  start_tray_host();
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  const fs::path socket_path = sandbox_.runtime_dir() / "tolvi.sock";

  close_to_tray(window);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"show and a line feed", "show\n"},
      {"capitals", "SHOW"},
      {"nothing", ""},
      {"a prefix", "sho"},
      {"twice", "showshow"},
      {"a leading space", " show"},
      {"a trailing NUL", std::string("show\0", 5)},
      {"not UTF-8", "show\xff"},
      {"a token alone", "token other-requests_TIME5"},
      {"a token and show in one connection", "token other-requests_TIME5 show"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SocketClient client(socket_path);
    ASSERT_TRUE(client.send_bytes(c.bytes));
    client.finish();
    EXPECT_TRUE(client.wait_served(5s)) << "the listener did not finish with the client";
  }
  // Served means handled: an "open" from any of them would be on its way.
  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_FALSE(x11().is_viewable(window)) << "a request other than \"show\" showed the window";

  // The request may arrive in pieces; what counts is the whole stream.
  {
    SocketClient client(socket_path);
    ASSERT_TRUE(client.send_bytes("sh"));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(client.send_bytes("ow"));
    client.finish();
    EXPECT_TRUE(wait_shown(window)) << "\"show\" in two pieces did not show the window";
  }

  // Clients that hold the listener: one that never writes or closes, one
  // that writes without end. The next start still gets through soon.
  struct Slow {
    const char* what;
    bool writes;
  };
  for (const Slow& s : {Slow{"never writes", false}, Slow{"writes without end", true}}) {
    SCOPED_TRACE(s.what);
    close_to_tray(window);
    SocketClient slow(socket_path);
    std::atomic<bool> is_stopping{false};
    std::thread writer;
    if (s.writes) {
      writer = std::thread([&] {
        const std::string chunk(64 * 1024, 's');
        while (!is_stopping && slow.send_bytes(chunk)) {
        }
      });
    }
    const auto began = Clock::now();
    const SecondStart second = run_second_start([&] {
      return start_second({.env = {{"DISPLAY", std::nullopt}}});
    });
    EXPECT_EQ(ExitStatus::with_code(0), second.status);
    const bool is_shown = wait_shown(window, NEXT_CLIENT_BOUND);
    const std::chrono::duration<double, std::milli> waited = Clock::now() - began;
    EXPECT_TRUE(is_shown) << "the next hand-off waited behind a client that " << s.what;
    std::cout << "[ FIGURE   ] hand-off behind a client that " << s.what << ": window shown after "
              << std::fixed << std::setprecision(0) << waited.count() << " ms\n";
    is_stopping = true;
    if (writer.joinable()) writer.join();
  }
  EXPECT_TRUE(tolvi().is_running());
  quit_and_expect_clean_exit(page);
}

TEST_F(Instance, WithoutAnAbsoluteRuntimeDirectoryTheSocketIsInTheDataDirectory) {
  const std::string relative = "tolvi-e2e-relative-runtime-" + std::to_string(getpid());
  // The desktop settings backend makes a relative runtime directory in the
  // working directory.
  const RemovedAtEnd cleanup{fs::absolute(relative)};
  struct Case {
    const char* what;
    std::optional<std::string> runtime_dir;
  };
  const std::vector<Case> cases = {
      {"unset", std::nullopt},
      {"empty", ""},
      {"relative", relative},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // A data home that does not exist yet, several levels deep.
    const fs::path data_home = sandbox_.root() / ("fresh-" + std::to_string(i)) / "share";
    const std::map<std::string, std::optional<std::string>> env = {
        {"XDG_RUNTIME_DIR", c.runtime_dir}, {"XDG_DATA_HOME", data_home.string()}};
    ASSERT_FALSE(fs::exists(data_home));

    start_tolvi({.env = env});
    const PageDocument page = wait_for_document();
    const fs::path socket_path = data_home / "tolvi" / "tolvi.sock";
    EXPECT_TRUE(wait_until([&] { return is_unix_socket(socket_path); })) << socket_path;
    EXPECT_FALSE(fs::exists(sandbox_.runtime_dir() / "tolvi.sock"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(relative) / "tolvi.sock")));

    auto second_env = env;
    second_env["DISPLAY"] = std::nullopt;
    const SecondStart second = run_second_start([&] { return start_second({.env = second_env}); });
    EXPECT_EQ(ExitStatus::with_code(0), second.status) << second.standard_error;
    quit_and_expect_clean_exit(page);
  }
}

/// The one line a start that could not run says, and that it said nothing
/// else.
void expect_one_error_line(const std::string& said, const std::string& line) {
  EXPECT_EQ("Error: " + line + "\n", said);
}

/// Ends the instance that `run(page, quit)` asked to end and that the
/// preloaded library holds in the middle of its ending.
void kill_held_instance(TolviProcess& instance) {
  ASSERT_EQ(0, ::kill(instance.pid(), SIGKILL));
  EXPECT_EQ(ExitStatus::by_signal(SIGKILL), instance.wait_exit());
  instance.kill();
}

TEST_F(Instance, AStartWhileTheInstanceEndsBecomesTheNextInstanceOnceItHasEnded) {
  // Quit, then an immediate start: the start must not be swallowed by the
  // ending instance, nor run beside it on the same data directory.
  const fs::path socket_path = sandbox_.runtime_dir() / "tolvi.sock";
  const fs::path mark = sandbox_.root() / "ending";
  struct Case {
    const char* what;
    /// Where the preloaded library holds the ending (TOLVI_E2E_ENDING_AT).
    std::optional<std::string> held_at;
    bool is_socket_gone;
  };
  const std::vector<Case> cases = {
      {"its loop has ended, its socket is still open", std::nullopt, false},
      {"its socket is gone, its widgets are not", "widgets", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(mark);
    start_tolvi({.env = {{"LD_PRELOAD", TOLVI_E2E_STUCK_ENDING},
                         {"TOLVI_E2E_ENDING_MARK", mark.string()},
                         {"TOLVI_E2E_ENDING_AT", c.held_at}}});
    const PageDocument page = wait_for_document();
    ASSERT_TRUE(is_unix_socket(socket_path));
    run(page, R"(window.ipc.postMessage('{"type":"quit"}');)");
    ASSERT_TRUE(wait_until([&] { return fs::exists(mark); })) << "the quit did not end the loop";
    EXPECT_EQ(c.is_socket_gone, !fs::exists(fs::symlink_status(socket_path)));

    std::unique_ptr<TolviProcess> next = start_second();
    // It neither hands off nor runs while the instance before it still ends.
    std::this_thread::sleep_for(SETTLE_TIME);
    EXPECT_TRUE(next->is_running()) << "the start ended: " << next->standard_error();
    EXPECT_FALSE(x11().find_window("Tolvi", next->pid())) << "two instances at once";
    ASSERT_NO_FATAL_FAILURE(kill_held_instance(tolvi()));

    const PageDocument next_page = wait_for_document();
    EXPECT_TRUE(x11().wait_for_window("Tolvi", next->pid(), DEFAULT_TIMEOUT))
        << "the start shows no window";
    EXPECT_TRUE(is_unix_socket(socket_path));
    run(next_page, R"(window.ipc.postMessage('{"type":"quit"}');)");
    EXPECT_EQ(ExitStatus::with_code(0), next->wait_exit());
    EXPECT_EQ("", next->standard_error());
    next->kill();
  }
}

TEST_F(Instance, AStartThatReachesNoInstanceNeverRunsBesideOne) {
  const fs::path socket_path = sandbox_.runtime_dir() / "tolvi.sock";
  const fs::path mark = sandbox_.root() / "ending";
  const std::string line =
      "another tolvi still uses data directory " + (sandbox_.data_home() / "tolvi").string();
  struct Case {
    const char* what;
    /// Starts the instance and leaves it where a start cannot reach it;
    /// returns whether it still serves its page.
    std::function<bool()> arrange;
  };
  const std::vector<Case> cases = {
      {"its socket cannot be bound",
       [&] {
         // The socket's place is taken by something no start removes.
         fs::remove(socket_path);
         fs::create_directory(socket_path);
         start_tolvi();
         wait_for_document();
         return true;
       }},
      {"it is ending, its socket gone",
       [&] {
         fs::remove_all(socket_path);
         fs::remove(mark);
         start_tolvi({.env = {{"LD_PRELOAD", TOLVI_E2E_STUCK_ENDING},
                              {"TOLVI_E2E_ENDING_MARK", mark.string()},
                              {"TOLVI_E2E_ENDING_AT", "widgets"}}});
         const PageDocument page = wait_for_document();
         run(page, R"(window.ipc.postMessage('{"type":"quit"}');)");
         EXPECT_TRUE(wait_until([&] { return fs::exists(mark); }));
         return false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool serves = c.arrange();
    const auto began = Clock::now();
    std::unique_ptr<TolviProcess> next = start_second();
    EXPECT_EQ(ExitStatus::with_code(1), next->wait_exit());
    const std::chrono::duration<double> waited = Clock::now() - began;
    // It waited a while for an instance that might be ending.
    EXPECT_GE(waited, 4s);
    expect_one_error_line(next->standard_error(), line);
    EXPECT_FALSE(x11().find_window("Tolvi", next->pid()));
    next->kill();
    EXPECT_TRUE(tolvi().is_running());
    if (serves) {
      end_tolvi();
    } else {
      ASSERT_NO_FATAL_FAILURE(kill_held_instance(tolvi()));
    }
  }
}

TEST_F(Instance, ASocketPathTooLongForItsFolderGoesToAShorterFolderOfTheUser) {
  // sun_path holds 107 bytes and a NUL.
  const fs::path deep_runtime = sandbox_.root() / std::string(100, 'r');
  fs::create_directories(deep_runtime);
  fs::permissions(deep_runtime, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path open_runtime = sandbox_.root() / "open-runtime";
  fs::create_directories(open_runtime);
  fs::permissions(open_runtime,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  const fs::path deep_data = sandbox_.root() / std::string(100, 'd');
  const fs::path user_temp = sandbox_.root() / "tmp" / ("tolvi-" + std::to_string(geteuid()));
  using Env = std::map<std::string, std::optional<std::string>>;
  struct Case {
    const char* what;
    Env env;
    fs::path socket_path;
  };
  const std::vector<Case> cases = {
      {"a runtime directory too deep",
       {{"XDG_RUNTIME_DIR", deep_runtime.string()}},
       sandbox_.data_home() / "tolvi" / "tolvi.sock"},
      {"a runtime directory others may enter",
       {{"XDG_RUNTIME_DIR", open_runtime.string()}},
       sandbox_.data_home() / "tolvi" / "tolvi.sock"},
      {"the runtime and data directories too deep",
       {{"XDG_RUNTIME_DIR", deep_runtime.string()}, {"XDG_DATA_HOME", deep_data.string()}},
       user_temp / "tolvi.sock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_tolvi({.env = c.env});
    const PageDocument page = wait_for_document();
    EXPECT_TRUE(wait_until([&] { return is_unix_socket(c.socket_path); })) << c.socket_path;
    EXPECT_FALSE(fs::exists(fs::symlink_status(deep_runtime / "tolvi.sock")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(open_runtime / "tolvi.sock")));

    // Without a display a start that could not hand off would fail (101).
    Env second_env = c.env;
    second_env["DISPLAY"] = std::nullopt;
    const SecondStart second = run_second_start([&] { return start_second({.env = second_env}); });
    EXPECT_EQ(ExitStatus::with_code(0), second.status) << second.standard_error;
    quit_and_expect_clean_exit(page);
  }

  // No folder of the user has room: the start says so and runs nowhere.
  const fs::path deep_temp = sandbox_.root() / std::string(100, 't');
  fs::create_directories(deep_temp);
  start_tolvi({.env = {{"XDG_RUNTIME_DIR", deep_runtime.string()},
                       {"XDG_DATA_HOME", deep_data.string()},
                       {"TMPDIR", deep_temp.string()}}});
  EXPECT_EQ(ExitStatus::with_code(1), tolvi().wait_exit());
  const std::string too_long = ": the socket's path would be too long";
  const fs::path temp_folder = deep_temp / ("tolvi-" + std::to_string(geteuid()));
  expect_one_error_line(tolvi().standard_error(),
                        "no folder for the single-instance socket: cannot use runtime directory " +
                            deep_runtime.string() + too_long + "; cannot use folder " +
                            (deep_data / "tolvi").string() + too_long + "; cannot use folder " +
                            temp_folder.string() + too_long);
  EXPECT_FALSE(fs::exists(temp_folder));
}

}  // namespace
}  // namespace e2e
