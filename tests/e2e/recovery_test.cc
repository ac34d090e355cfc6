// The page comes back by itself: after its web process ended, and when the
// server could not be reached at first.

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "desktop_services.h"
#include "update/tls_server.h"

namespace e2e {
namespace {

using Recovery = DesktopTest;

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
  const PageDocument first = wait_for_document();
  const std::string inner = app_url() + "inbox/7?tab=2";
  run(first, "location.href = " + json(inner).dump() + ";");
  const PageDocument shown = wait_for_document();
  ASSERT_EQ(inner, shown.hello["href"]);
  // A round trip through the shell: the web process told the shell of the
  // new document (its commit) before this message, on the same channel.
  ASSERT_EQ(json(nullptr), eval(shown, "return await window.tolviDesktop.updateState();"));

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
  run(wait_for_document(), "location.href = " + json(inner).dump() + ";");
  const PageDocument shown = wait_for_document();
  ASSERT_EQ(inner, shown.hello["href"]);
  ASSERT_EQ(json(nullptr), eval(shown, "return await window.tolviDesktop.updateState();"));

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

}  // namespace
}  // namespace e2e
