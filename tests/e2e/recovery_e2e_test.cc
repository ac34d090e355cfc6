// The page comes back by itself: after its web process ended, and when the
// server could not be reached at first.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "desktop_services.h"
#include "support/test_locales.h"
#include "support/tls_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class Recovery : public DesktopTest {
 protected:
  /// Options under which the shell's own local pages load the page driver,
  /// so that the test reads them and acts in them as a script of theirs
  /// would.
  TolviOptions driven_local_pages(std::string server_url = {}) {
    return {.server_url = std::move(server_url),
            .env = {{"LD_PRELOAD", TOLVI_E2E_DRIVEN_LOCAL_PAGES},
                    {"TOLVI_E2E_LOCAL_PAGE_SCRIPT", app_url() + "driver.js"}}};
  }

  /// `options` for tolvi in an English locale: its local texts as they read
  /// in English.
  static TolviOptions in_english(TolviOptions options) {
    for (const auto& [name, value] : test_support::locale_environment("en_US.UTF-8")) {
      options.env[name] = value;
    }
    return options;
  }

  /// A document that reported itself from one of the shell's local pages.
  PageDocument wait_for_local_page() {
    const PageDocument page = wait_for_document();
    EXPECT_EQ("about:blank", page.hello["href"]) << "not a local page";
    return page;
  }

  /// Takes the page from `from` to `address` and waits until the shell has
  /// seen the new document: it reported itself and a round trip is through.
  void go_to(const PageDocument& from, const std::string& address, PageDocument& shown) {
    run(from, "location.href = " + json(address).dump() + ";");
    shown = wait_for_document();
    ASSERT_EQ(address, shown.hello["href"]);
    // The web process told the shell of the new document (its commit) before
    // this message, on the same channel.
    ASSERT_EQ(json(nullptr), eval(shown, "return await window.tolviDesktop.updateState();"));
  }

  /// The ids of every document that has reported itself so far.
  std::set<std::string> documents_so_far() const {
    std::set<std::string> ids;
    for (const json& hello :
         reports_where([](const json& report) { return report.value("kind", "") == "hello"; })) {
      ids.insert(hello.value("doc", ""));
    }
    return ids;
  }

  /// The first document to report itself that is not among `known`: the
  /// page shown after what the test did since it took `known`, even when
  /// other documents came and went in between.
  PageDocument wait_for_document_besides(const std::set<std::string>& known,
                                         std::chrono::milliseconds timeout = DEFAULT_TIMEOUT) {
    const auto hello = wait_for_report(
        [&](const json& report) {
          return report.value("kind", "") == "hello" && !known.contains(report.value("doc", ""));
        },
        timeout);
    if (!hello) throw std::runtime_error("no new document");
    return {hello->value("doc", ""), *hello};
  }

  /// What tolvi's own widgets show in its main window, as the preloaded
  /// reporter (TOLVI_E2E_REPORTED_WIDGETS) last wrote it to `report`: the
  /// labels' texts and the buttons with their places; null before its first
  /// report.
  static json window_widgets(const fs::path& report) {
    std::ifstream in(report);
    const json windows = json::parse(in, nullptr, false);
    if (!windows.is_array()) return nullptr;
    for (const json& window : windows) {
      if (window.value("title", "") == "Tolvi") return window;
    }
    return nullptr;
  }

  /// Waits until the main window shows the crash notice, counting down from
  /// `least` to `most` seconds; returns what the window shows then, or null.
  static json wait_for_notice(const fs::path& report, int least, int most) {
    static const std::regex COUNTDOWN(
        R"(It will be reloaded in (\d+) seconds?\. You can also reload it now\.)");
    json found;
    wait_until([&] {
      const json shown = window_widgets(report);
      if (!shown.is_object() || shown["labels"].size() < 2) return false;
      const std::string detail = shown["labels"][1];
      std::smatch seconds;
      if (!std::regex_match(detail, seconds, COUNTDOWN)) return false;
      const int left = std::stoi(seconds[1]);
      if (left < least || left > most) return false;
      found = shown;
      return true;
    });
    return found;
  }

  /// Clicks the middle of the notice's button with the pointer.
  void press(XWindow window, const json& notice) {
    ASSERT_FALSE(notice["buttons"].empty()) << notice;
    const json& button = notice["buttons"][0];
    x11().click(window, button["x"].get<int>() + button["width"].get<int>() / 2,
                button["y"].get<int>() + button["height"].get<int>() / 2);
  }

  /// What a local page shows: its headline, the address, its one button.
  json local_page_contents(const PageDocument& page) {
    return eval(page, R"(
      const button = document.querySelector("a");
      return {
        title: document.querySelector("h1").textContent,
        address: document.querySelector(".address").textContent,
        button: button.textContent,
        href: button.getAttribute("href"),
      };
    )");
  }
};

/// One process as /proc/<pid>/stat shows it.
struct ProcessStat {
  pid_t pid = 0;
  /// The command name, cut to 15 characters.
  std::string name;
  char state = '?';
  pid_t group = 0;
  /// CPU time in clock ticks: its own, and that of the children it has
  /// waited for.
  long long cpu_ticks = 0;
};

/// The processes of process group `group` (tolvi's: tolvi and every process
/// WebKit starts for it).
std::vector<ProcessStat> processes_of(pid_t group) {
  std::vector<ProcessStat> found;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return found;
  while (const dirent* entry = readdir(proc.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid pgrp session tty_nr tpgid flags minflt cminflt
    // majflt cmajflt utime stime cutime cstime ...
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcessStat process;
    process.pid = std::stoi(name);
    process.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    pid_t parent = 0;
    std::string skipped;
    rest >> process.state >> parent >> process.group;
    for (int field = 6; field <= 13; ++field) rest >> skipped;
    long long user = 0, system = 0, children_user = 0, children_system = 0;
    rest >> user >> system >> children_user >> children_system;
    if (!rest || process.group != group) continue;
    process.cpu_ticks = user + system + children_user + children_system;
    found.push_back(std::move(process));
  }
  return found;
}

/// The web processes in process group `group` (tolvi's).
std::vector<pid_t> web_processes_of(pid_t group) {
  std::vector<pid_t> found;
  for (const ProcessStat& process : processes_of(group)) {
    if (process.name == "WebKitWebProces" && process.state != 'Z') found.push_back(process.pid);
  }
  return found;
}

/// Whether web process `web` is past its launch: it has told tolvi who it is
/// and gone on to set itself up, which it shows by loading WebKit's injected
/// bundle. A web process that dies before that takes tolvi with it.
bool is_past_launch(pid_t web) {
  std::ifstream maps("/proc/" + std::to_string(web) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/injected-bundle/") != std::string::npos) return true;
  }
  return false;
}

/// The CPU time the processes of `group` have used so far, those that ended
/// included once their parent has waited for them.
std::chrono::milliseconds cpu_time_of(pid_t group) {
  long long ticks = 0;
  for (const ProcessStat& process : processes_of(group)) ticks += process.cpu_ticks;
  return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

/// Kills every web process of tolvi with SIGKILL, once there is one that is
/// not among `killed` (WebKit may keep the process of a page left behind
/// beside the one that shows the page); adds them to `killed`. The test
/// stops when no new web process comes in time.
void kill_web_processes(pid_t tolvi, std::set<pid_t>& killed) {
  std::vector<pid_t> found;
  const bool has_new = wait_until([&] {
    found = web_processes_of(tolvi);
    return std::any_of(found.begin(), found.end(),
                       [&](pid_t web) { return !killed.contains(web); });
  });
  ASSERT_TRUE(has_new) << "no new web process";
  for (const pid_t web : found) {
    if (killed.insert(web).second) {
      EXPECT_EQ(0, ::kill(web, SIGKILL));
    }
  }
}

TEST_F(Recovery, KilledWebProcessComesBackWhereItWasWithTheBridge) {
  start_tolvi();
  const std::string inner = app_url() + "inbox/7?tab=2";
  PageDocument shown;
  ASSERT_NO_FATAL_FAILURE(go_to(wait_for_document(), inner, shown));

  std::set<pid_t> killed;
  ASSERT_NO_FATAL_FAILURE(kill_web_processes(tolvi().pid(), killed));
  // Reloaded at once: the new document reports within DEFAULT_TIMEOUT.
  const PageDocument back = wait_for_document();
  EXPECT_EQ(inner, back.hello["href"]);
  EXPECT_EQ(json(nullptr), eval(back, "return await window.tolviDesktop.updateState();"));
  quit_and_expect_clean_exit(back);
}

TEST_F(Recovery, WebProcessEndingAgainSoonComesBackAfterTheNotice) {
  start_tolvi();
  const std::string inner = app_url() + "settings/";
  PageDocument shown;
  ASSERT_NO_FATAL_FAILURE(go_to(wait_for_document(), inner, shown));

  // The first end reloads at once; each further end within the crash window
  // shows the notice and reloads after 1 s, then 2 s: the page is back
  // within DEFAULT_TIMEOUT each time. A web process is killed only once its
  // page has reported: WebKit gives up on a web process killed while it is
  // still being launched, a fault of the test's making.
  std::set<pid_t> killed;
  for (int end = 1; end <= 3; ++end) {
    SCOPED_TRACE(testing::Message() << "end " << end);
    ASSERT_NO_FATAL_FAILURE(kill_web_processes(tolvi().pid(), killed));
    if (end < 3) {
      ASSERT_EQ(inner, wait_for_document().hello["href"]);
    }
  }

  const PageDocument back = wait_for_document();
  EXPECT_EQ(inner, back.hello["href"]);
  EXPECT_EQ(json(nullptr), eval(back, "return await window.tolviDesktop.updateState();"));
  quit_and_expect_clean_exit(back);
}

TEST_F(Recovery, WebProcessesThatKeepEndingAreStartedEverMoreRarely) {
  // Every web process is ended half a second after its launch, for twenty
  // seconds: every end is a quick one.
  constexpr auto LIFETIME = 500ms;
  constexpr auto KILLING_TIME = 20s;
  // The first end reloads at once and each further one waits 1 s, 2 s, 4 s,
  // 8 s, 16 s first: seven web processes at most in twenty seconds, one of
  // them the first page's. A shell that starts one for each end, at once,
  // starts about forty.
  constexpr std::size_t MOST_STARTED = 10;
  start_tolvi();
  wait_for_document();

  const pid_t group = tolvi().pid();
  std::set<pid_t> started;
  std::map<pid_t, std::chrono::steady_clock::time_point> launched;
  std::set<pid_t> killed;
  const std::chrono::milliseconds cpu_before = cpu_time_of(group);
  const auto began = std::chrono::steady_clock::now();
  for (auto now = began; now - began < KILLING_TIME; now = std::chrono::steady_clock::now()) {
    for (const pid_t web : web_processes_of(group)) {
      started.insert(web);
      if (!launched.contains(web) && is_past_launch(web)) launched.emplace(web, now);
      const auto launch = launched.find(web);
      if (launch != launched.end() && now - launch->second >= LIFETIME &&
          killed.insert(web).second) {
        ::kill(web, SIGKILL);
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  const std::chrono::milliseconds cpu_used = cpu_time_of(group) - cpu_before;
  ASSERT_TRUE(tolvi().is_running()) << tolvi().standard_error();
  std::cout << "web processes started in " << KILLING_TIME.count() << " s: " << started.size()
            << ", CPU time of tolvi's processes meanwhile: " << cpu_used.count() << " ms"
            << std::endl;
  RecordProperty("web_processes_started", static_cast<int>(started.size()));
  RecordProperty("cpu_ms", static_cast<int>(cpu_used.count()));
  EXPECT_LE(started.size(), MOST_STARTED);

  // Left alone, the page comes back by itself once the wait is over (at most
  // a minute).
  const PageDocument back = wait_for_document_besides(documents_so_far(), 60s + DEFAULT_TIMEOUT);
  EXPECT_EQ(app_url(), back.hello["href"]);
  EXPECT_EQ(json(nullptr), eval(back, "return await window.tolviDesktop.updateState();"));
  quit_and_expect_clean_exit(back);
}

TEST_F(Recovery, WebProcessDyingAtItsLaunchEndsTolviWithOneLineAndLeavesNothingBehind) {
  // WebKit ends the program when a web process dies before it has told the
  // program who it is; tolvi cannot keep that from happening, but says so
  // and cleans up after itself.
  FakeTrayHost& host = start_tray_host();
  const fs::path mark = sandbox_.root() / "die-at-launch";
  const fs::path socket_path = sandbox_.runtime_dir() / "tolvi.sock";
  const fs::path lock_path = sandbox_.runtime_dir() / "tolvi.sock.lock";
  start_tolvi({.env = {{"LD_PRELOAD", TOLVI_E2E_EARLY_WEB_PROCESS_DEATH},
                       {"TOLVI_E2E_EARLY_DEATH_MARK", mark.string()}}});
  wait_for_document();
  ASSERT_TRUE(host.wait_for_item()) << host.describe();
  ASSERT_TRUE(fs::exists(socket_path));
  ASSERT_TRUE(fs::exists(lock_path));
  ASSERT_EQ(1u, tray_picture_dirs(sandbox_.runtime_dir()).size());

  // The first end reloads at once, and the web process of that reload dies
  // at its launch.
  write_file(mark, "");
  std::set<pid_t> killed;
  ASSERT_NO_FATAL_FAILURE(kill_web_processes(tolvi().pid(), killed));
  EXPECT_EQ(ExitStatus::by_signal(SIGTRAP), tolvi().wait_exit());
  const std::string said = tolvi().standard_error();
  EXPECT_TRUE(said.starts_with("tolvi: fatal error")) << said;
  EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << said;
  EXPECT_TRUE(said.ends_with("\n")) << said;
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(lock_path)));
  EXPECT_EQ(std::vector<fs::path>{}, tray_picture_dirs(sandbox_.runtime_dir()));
  EXPECT_TRUE(wait_until([&] { return host.items().empty(); })) << host.describe();
  tolvi().kill();

  // The next start is an instance of its own, with its tray item.
  fs::remove(mark);
  start_tolvi();
  const PageDocument page = wait_for_document();
  ASSERT_TRUE(host.wait_for_item()) << host.describe();
  EXPECT_TRUE(fs::exists(socket_path));
  quit_and_expect_clean_exit(page);
}

TEST_F(Recovery, UnreachableServerLoadsByItselfOnceItListens) {
  // A port on which nothing listens any more.
  std::uint16_t port = 0;
  {
    const test_support::LoopbackHttpServer reserved;
    port = reserved.port();
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  FakeTrayHost& host = start_tray_host();
  start_tolvi({.server_url = origin + "/app/"});
  // The shell's start, which makes the tray item, waits until the first
  // load is over: with the item there, that load has failed.
  ASSERT_TRUE(host.wait_for_item()) << host.describe();

  // Retries wait 2 s, then 4 s, 8 s: the page loads within DEFAULT_TIMEOUT
  // of the server's start, with nothing done in the window.
  PageServer late(TOLVI_E2E_PAGES_DIR, port);
  const auto hello = late.wait_for_report(
      [](const std::string& report) { return json::parse(report).value("kind", "") == "hello"; },
      DEFAULT_TIMEOUT);
  ASSERT_TRUE(hello) << "the page never loaded";
  const json document = json::parse(*hello);
  EXPECT_EQ(origin + "/app/", document["href"]);
  late.run_in_page(R"(window.ipc.postMessage('{"type":"quit"}');)", document["doc"]);
  expect_clean_exit();
}

TEST_F(Recovery, UntrustedCertificateIsNeitherAllowedNorRetriedByItself) {
  const std::string certificate = (sandbox_.root() / "server.pem").string();
  const std::string key = (sandbox_.root() / "server.key").string();
  ASSERT_TRUE(update_test::make_test_certificate(certificate, key));
  // The page would report itself to the page server, were it ever loaded.
  const std::string page = "<!doctype html><script src=\"" + app_url() + "driver.js\"></script>";
  update_test::TlsServer tls(certificate, key, HttpResponse{200, "text/html", {}, page});

  FakeTrayHost& host = start_tray_host();
  start_tolvi({.server_url = tls.origin() + "/app/"});
  ASSERT_TRUE(host.wait_for_item()) << host.describe();
  ASSERT_TRUE(wait_until([&] { return tls.connections() > 0; })) << "tolvi never connected";
  const int connections = tls.connections();

  // Longer than the first wait before an unreachable server is tried again:
  // a connection that is not secure waits for the user or the network.
  std::this_thread::sleep_for(2s + SETTLE_TIME);
  EXPECT_EQ(connections, tls.connections()) << "retried by a timer";
  EXPECT_EQ(0, tls.handshakes()) << "the certificate was accepted";
  EXPECT_TRUE(
      reports_where([](const json& report) { return report.value("kind", "") == "hello"; }).empty())
      << "the page was loaded";

  quit_from_tray_and_expect_clean_exit(host);
}

TEST_F(Recovery, NetworkChangesRetryNoSoonerThanTheWaitAllows) {
  // The desktop's word on the network comes from a portal, as in a sandbox.
  const test_support::FakeNetworkPortal network(bus_.address());
  // A connection that is not secure is tried again only when the network
  // changes (or the user asks): every retry here is one a change brought.
  const std::string certificate = (sandbox_.root() / "server.pem").string();
  const std::string key = (sandbox_.root() / "server.key").string();
  ASSERT_TRUE(update_test::make_test_certificate(certificate, key));
  update_test::TlsServer tls(certificate, key, HttpResponse{200, "text/html", {}, "<p>secret"});
  FakeTrayHost& host = start_tray_host();
  start_tolvi({.server_url = tls.origin() + "/app/", .env = {{"GTK_USE_PORTAL", "1"}}});
  ASSERT_TRUE(host.wait_for_item()) << host.describe();
  // The connections of one attempt, once their number holds still (the
  // first load may open more than one).
  const auto settled_connections = [&](int more_than) {
    int count = 0;
    EXPECT_TRUE(wait_until([&] {
      count = tls.connections();
      std::this_thread::sleep_for(SETTLE_TIME);
      return count > more_than && count == tls.connections();
    })) << "no new connection";
    return count;
  };

  // The first change retries once the first wait (2 s) since the failure is
  // over, at once if it is.
  const int first = settled_connections(0);
  network.change();
  const int second = settled_connections(first);
  // That retry failed too, and the next may come 4 s after it: a network
  // that keeps changing meanwhile brings that one retry, not one for each
  // change.
  int changes = 0;
  ASSERT_TRUE(wait_until([&] {
    network.change();
    ++changes;
    std::this_thread::sleep_for(50ms);
    return tls.connections() > second;
  })) << "no retry";
  EXPECT_GE(changes, 5) << "a change retried before the wait was over";
  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_EQ(second + 1, tls.connections());
  EXPECT_EQ(0, tls.handshakes()) << "the certificate was accepted";

  quit_from_tray_and_expect_clean_exit(host);
}

TEST_F(Recovery, CrashNoticeSaysSoWithoutAWebProcessAndItsButtonReloadsAtOnce) {
  const fs::path widgets = sandbox_.root() / "widgets.json";
  start_tolvi(in_english({.env = {{"LD_PRELOAD", TOLVI_E2E_REPORTED_WIDGETS},
                                  {"TOLVI_E2E_WIDGETS_FILE", widgets.string()}}}));
  const XWindow window = wait_for_main_window();
  const std::string inner = app_url() + "inbox/3";
  PageDocument shown;
  ASSERT_NO_FATAL_FAILURE(go_to(wait_for_document(), inner, shown));

  // The first end reloads at once; every end after it within the crash
  // window shows the notice and doubles the wait before the reload: 1 s,
  // 2 s, 4 s, 8 s, then 16 s at the sixth end. The notice's button reloads
  // at once, so the waits grow without being waited out.
  std::set<pid_t> killed;
  ASSERT_NO_FATAL_FAILURE(kill_web_processes(tolvi().pid(), killed));
  ASSERT_EQ(inner, wait_for_document().hello["href"]);
  json notice;
  int waited_before = 0;
  for (int end = 2; end <= 6; ++end) {
    SCOPED_TRACE(testing::Message() << "end " << end);
    ASSERT_NO_FATAL_FAILURE(kill_web_processes(tolvi().pid(), killed));
    const int wait = 1 << (end - 2);
    notice = wait_for_notice(widgets, waited_before + 1, wait);
    ASSERT_TRUE(notice.is_object()) << "no notice of a reload in " << waited_before + 1 << " to "
                                    << wait << " s; the window shows " << window_widgets(widgets);
    waited_before = wait;
    if (end == 6) break;
    ASSERT_NO_FATAL_FAILURE(press(window, notice));
    ASSERT_EQ(inner, wait_for_document().hello["href"]);
  }

  // What it says, and that it needs no web process to say it.
  ASSERT_EQ(3u, notice["labels"].size()) << notice;
  EXPECT_EQ("The application stopped unexpectedly", notice["labels"][0]);
  EXPECT_EQ(inner, notice["labels"][2]);
  ASSERT_EQ(1u, notice["buttons"].size()) << notice;
  EXPECT_EQ("Reload now", notice["buttons"][0]["label"]);
  EXPECT_EQ(std::vector<pid_t>{}, web_processes_of(tolvi().pid()));

  // The button, well before the 16 s are up.
  const std::set<std::string> known = documents_so_far();
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(press(window, notice));
  const PageDocument back = wait_for_document_besides(known, 8s);
  EXPECT_EQ(inner, back.hello["href"]);
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 8s);
  EXPECT_EQ(json(nullptr), eval(back, "return await window.tolviDesktop.updateState();"));
  // The page took the notice's place.
  EXPECT_TRUE(wait_until([&] { return window_widgets(widgets)["labels"] == json::array(); }))
      << window_widgets(widgets);
  quit_and_expect_clean_exit(back);
}

TEST_F(Recovery, AnswerForTheDocumentThatDiedNeverReachesTheNextOne) {
  FakeNotificationServer& server = start_notification_server(false);
  start_tolvi();
  const PageDocument first = wait_for_document();
  // A permission request whose answer is still on its way when the web
  // process ends.
  // (The program asks the service for each document as it starts, too.)
  server.hold_information();
  const std::size_t asked_before = server.information_callers().size();
  run(first, "window.tolviDesktop.permission();");
  ASSERT_EQ(asked_before + 1, server.wait_for_information_calls(asked_before + 1).size());

  std::set<pid_t> killed;
  ASSERT_NO_FATAL_FAILURE(kill_web_processes(tolvi().pid(), killed));
  const PageDocument second = wait_for_document();
  ASSERT_EQ(app_url(), second.hello["href"]);
  server.release_information();

  // The new document counts its requests from 1 as the first did. Its own
  // request is answered after the late answer was handled (one worker, in
  // order), so by then the late answer has been dropped or has arrived.
  EXPECT_EQ(json::parse(R"({"mine": "granted", "replies": 1})"), eval(second, R"(
    const mine = await window.tolviDesktop.permission();
    return {mine, replies: page.replies.length};
  )")) << reports_of(second.id);
  quit_and_expect_clean_exit(second);
}

TEST_F(Recovery, LocalPagesSayWhatFailedAndTheShellDoesNotListenToThem) {
  FakeTrayHost& host = start_tray_host();
  FakeNotificationServer& notifications = start_notification_server(false);
  const std::string certificate = (sandbox_.root() / "server.pem").string();
  const std::string key = (sandbox_.root() / "server.key").string();
  ASSERT_TRUE(update_test::make_test_certificate(certificate, key));
  update_test::TlsServer tls(certificate, key, HttpResponse{200, "text/html", {}, "<p>secret"});
  std::uint16_t closed_port = 0;
  {
    const test_support::LoopbackHttpServer reserved;
    closed_port = reserved.port();
  }

  struct Case {
    std::string server_url;
    std::string title;
    bool retries_by_itself;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/app/",
       "The server could not be reached", true},
      {tls.origin() + "/app/", "The connection is not secure", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server_url);
    start_tolvi(in_english(driven_local_pages(c.server_url)));
    PageDocument page = wait_for_local_page();
    if (c.retries_by_itself) {
      // The retry 2 s later fails too and shows the page again; the next
      // retry is 4 s away, time enough to look at this one.
      page = wait_for_local_page();
    }
    EXPECT_EQ(json({{"title", c.title},
                    {"address", c.server_url},
                    {"button", "Try again"},
                    {"href", c.server_url}}),
              local_page_contents(page));

    // What the page would send, were it the server's: a quit, a
    // notification, a state with a badge and a request. None is heard.
    EXPECT_EQ(json("no answer"), eval(page, R"(
      window.ipc.postMessage('{"type":"quit"}');
      window.tolviDesktop.notify({title: "local", body: "", bot: "b"});
      window.tolviDesktop.state({bots: [], badge: 7, notifications: true, tray: true,
                                 show_badge: true});
      return await Promise.race([
        window.tolviDesktop.updateState().then(() => "answered"),
        new Promise((resolve) => setTimeout(() => resolve("no answer"), 1000)),
      ]);
    )"));
    EXPECT_TRUE(tolvi().is_running()) << "a quit from the local page was obeyed";
    EXPECT_EQ(json::array(), notifications.calls());
    const auto item = host.wait_for_item();
    ASSERT_TRUE(item) << host.describe();
    EXPECT_EQ("", item->value("XAyatanaLabel", "")) << "the state's badge was applied";
    EXPECT_EQ(0, tls.handshakes()) << "the certificate was accepted";
    ASSERT_NO_FATAL_FAILURE(quit_from_tray_and_expect_clean_exit(host, "Quit Kelbor"));
  }
}

}  // namespace
}  // namespace e2e
