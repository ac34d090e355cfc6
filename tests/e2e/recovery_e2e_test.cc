// The page comes back by itself: after its web process ended, and when the
// server could not be reached at first.

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "desktop_services.h"
#include "support/tls_server.h"

namespace e2e {
namespace {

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

/// The web processes in process group `group` (tolvi's).
std::vector<pid_t> web_processes_of(pid_t group) {
  std::vector<pid_t> found;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return found;
  while (const dirent* entry = readdir(proc.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid pgrp ...; comm is cut to 15 characters.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (line.substr(open + 1, close - open - 1) != "WebKitWebProces") continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    pid_t process_group = 0;
    rest >> state >> parent >> process_group;
    if (process_group == group && state != "Z") found.push_back(std::stoi(name));
  }
  return found;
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

TEST_F(Recovery, WebProcessEndingAgainSoonComesBackAfterTheLocalPage) {
  start_tolvi();
  const std::string inner = app_url() + "settings/";
  PageDocument shown;
  ASSERT_NO_FATAL_FAILURE(go_to(wait_for_document(), inner, shown));

  // The first end reloads at once; each further end within the crash window
  // shows the local page and reloads after 1 s, then 2 s: the page is back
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

  const auto layout = host.menu();
  ASSERT_TRUE(layout) << host.describe();
  const auto quit = menu_item_id(*layout, "Kelbor beenden");
  ASSERT_TRUE(quit) << host.describe();
  ASSERT_EQ("", host.click(*quit));
  expect_clean_exit();
}

TEST_F(Recovery, CrashPageSaysSoAndItsButtonReloadsAtOnce) {
  start_tolvi(driven_local_pages());
  const std::string inner = app_url() + "inbox/3";
  PageDocument shown;
  ASSERT_NO_FATAL_FAILURE(go_to(wait_for_document(), inner, shown));

  // The first end reloads at once; every end after it within the crash
  // window shows the crash page and doubles the wait before the reload. The
  // crash page's own web process is ended too, so the waits grow without
  // waiting them out: 1 s, 2 s, 4 s, 8 s, then 16 s from the sixth end on.
  // On a loaded machine a short wait may run out before the crash page has
  // reported; the page then comes back and the next end counts all the same.
  std::set<pid_t> killed;
  ASSERT_NO_FATAL_FAILURE(kill_web_processes(tolvi().pid(), killed));
  ASSERT_EQ(inner, wait_for_document().hello["href"]);
  PageDocument crash_page;
  for (int end = 2;; ++end) {
    SCOPED_TRACE(testing::Message() << "end " << end);
    ASSERT_LE(end, 10) << "the crash page never stayed";
    const std::set<std::string> known = documents_so_far();
    ASSERT_NO_FATAL_FAILURE(kill_web_processes(tolvi().pid(), killed));
    crash_page = wait_for_document_besides(known);
    if (end >= 6 && crash_page.hello["href"] == "about:blank") break;
  }
  EXPECT_EQ(json::parse(R"({"title": "The application stopped unexpectedly",
                            "address": )" +
                        json(inner).dump() + R"(,
                            "button": "Reload now", "href": )" +
                        json(inner).dump() + "}"),
            local_page_contents(crash_page));

  // The button, well before the 16 s are up.
  const std::set<std::string> known = documents_so_far();
  const auto pressed = std::chrono::steady_clock::now();
  run(crash_page, R"(document.querySelector("a").click();)");
  const PageDocument back = wait_for_document_besides(known, 8s);
  EXPECT_EQ(inner, back.hello["href"]);
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 8s);
  EXPECT_EQ(json(nullptr), eval(back, "return await window.tolviDesktop.updateState();"));
  quit_and_expect_clean_exit(back);
}

TEST_F(Recovery, AnswerForTheDocumentThatDiedNeverReachesTheNextOne) {
  FakeNotificationServer& server = start_notification_server(false);
  start_tolvi();
  const PageDocument first = wait_for_document();
  // A permission request whose answer is still on its way when the web
  // process ends.
  server.hold_information();
  run(first, "window.tolviDesktop.permission();");
  ASSERT_EQ(1u, server.wait_for_information_calls(1).size());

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
    start_tolvi(driven_local_pages(c.server_url));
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
    const auto layout = host.menu();
    ASSERT_TRUE(layout) << host.describe();

    const auto quit = menu_item_id(*layout, "Kelbor beenden");
    ASSERT_TRUE(quit) << host.describe();
    ASSERT_EQ("", host.click(*quit));
    expect_clean_exit();
  }
}

}  // namespace
}  // namespace e2e
