// SIGTERM, SIGINT and SIGHUP end tolvi the way a quit from the menu does:
// the tray item leaves the panel, its pictures go with it, website data is
// kept for the next start, and the status is 0.

#include <signal.h>
#include <string.h>

#include <filesystem>

#include "desktop_services.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using Termination = DesktopTest;

bool saw_unregistered(const FakeTrayHost& host, const std::string& service) {
  for (const json& signal : host.signals()) {
    if (signal["member"] == "StatusNotifierItemUnregistered" && signal["service"] == service) {
      return true;
    }
  }
  return false;
}

TEST_F(Termination, SignalsEndTolviAsAQuitDoes) {
  FakeTrayHost& host = start_tray_host();
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    start_tolvi();
    wait_for_document();
    const auto item = host.wait_for_item();
    ASSERT_TRUE(item) << host.describe();
    const std::string service = (*item)["service"];
    ASSERT_EQ(1u, tray_picture_dirs(sandbox_.runtime_dir()).size());

    ASSERT_EQ(0, ::kill(tolvi().pid(), signal_number));
    expect_clean_exit();
    EXPECT_TRUE(tray_picture_dirs(sandbox_.runtime_dir()).empty());
    EXPECT_TRUE(wait_until([&] { return host.items().empty() && saw_unregistered(host, service); }))
        << host.describe();
  }
}

TEST_F(Termination, ASecondSignalWhileEndingEndsAtOnce) {
  // The preload holds the ending where it begins, so only the second signal
  // can end the process.
  struct Case {
    int first;
    int second;
  };
  for (const Case c : {Case{SIGTERM, SIGTERM}, Case{SIGHUP, SIGINT}}) {
    SCOPED_TRACE(std::string(strsignal(c.first)) + ", then " + strsignal(c.second));
    const fs::path mark = sandbox_.root() / "ending";
    fs::remove(mark);
    start_tolvi({.env = {{"LD_PRELOAD", TOLVI_E2E_STUCK_ENDING}, {"TOLVI_E2E_ENDING_MARK", mark}}});
    wait_for_document();
    ASSERT_EQ(0, ::kill(tolvi().pid(), c.first));
    ASSERT_TRUE(wait_until([&] { return fs::exists(mark); }))
        << "the first signal did not end the loop";
    ASSERT_EQ(0, ::kill(tolvi().pid(), c.second));
    EXPECT_EQ(ExitStatus::by_signal(c.second), tolvi().wait_exit());
  }
}

TEST_F(Termination, WebsiteDataSetJustBeforeTheSignalIsThereAtTheNextStart) {
  start_tolvi();
  const PageDocument first = wait_for_document();
  EXPECT_EQ("kept=yes", eval(first, R"(
    document.cookie = "kept=yes; Max-Age=3600; Path=/";
    localStorage.setItem("tolvi-e2e", "kept");
    return document.cookie;
  )"));
  ASSERT_EQ(0, ::kill(tolvi().pid(), SIGTERM));
  expect_clean_exit();

  start_tolvi();
  const PageDocument second = wait_for_document();
  EXPECT_EQ(json::parse(R"({"storage": "kept", "cookie": "kept=yes"})"), eval(second, R"(
    return { storage: localStorage.getItem("tolvi-e2e"), cookie: document.cookie };
  )"));
  quit_and_expect_clean_exit(second);
}

}  // namespace
}  // namespace e2e
