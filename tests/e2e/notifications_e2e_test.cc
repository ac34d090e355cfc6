// Desktop notifications from the real page: what the notification server
// receives, what a click on one does to the window and the page, and the
// permission answer with and without a server.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "desktop_services.h"

namespace e2e {
namespace {

using Notifications = DesktopTest;

/// Unicast: the server sends its signals only to the connection that sent
/// Notify, as strict servers do. Broadcast: to everyone.
class NotificationClicks : public DesktopTest, public ::testing::WithParamInterface<bool> {
 protected:
  /// Hides the window to the tray, then `click`s a notification of `bot`:
  /// the page gets one "tolvi:open-bot" for `bot` and the window is shown.
  void expect_click_opens(XWindow window, const std::string& bot,
                          const std::function<void()>& click) {
    close_to_tray(window);
    const std::size_t before = page_events("tolvi:open-bot").size();
    click();
    const auto events = wait_for_page_events("tolvi:open-bot", before + 1);
    ASSERT_EQ(before + 1, events.size());
    EXPECT_EQ(json(bot), events.back()["detail"]);
    EXPECT_TRUE(wait_shown(window)) << "the click did not show the window";
  }
};

std::string notify_script(const std::string& title, const std::string& body,
                          const std::string& bot) {
  const json note = {{"title", title}, {"body", body}, {"bot", bot}};
  return "window.tolviDesktop.notify(" + note.dump() + ");";
}

std::uint32_t id_of(const json& call) { return call["id"].get<std::uint32_t>(); }

TEST_F(Notifications, NotifyFromThePageReachesTheServerWithItsArguments) {
  FakeNotificationServer& server = start_notification_server(true);
  start_tolvi();
  const PageDocument page = wait_for_document();

  const std::string title = "Ada <b>schreibt</b> & \"zitiert\"";
  const std::string body = "Zeile 1\nZeile 2 · ✓";
  eval(page, notify_script(title, body, "ada"));
  json calls = server.wait_for_calls(1);
  ASSERT_EQ(1u, calls.size());
  json call = calls[0];
  call.erase("sender");
  call.erase("id");
  EXPECT_EQ(json::parse(R"({
      "app_name": {"s": "Kelbor"},
      "replaces_id": {"u": 0},
      "app_icon": {"s": "de.tolvi.Tolvi"},
      "summary": {"s": "Ada <b>schreibt</b> & \"zitiert\""},
      "body": {"s": "Zeile 1\nZeile 2 · ✓"},
      "actions": {"as": [{"s": "default"}, {"s": "öffnen"}]},
      "hints": {"a{sv}": {"desktop-entry": {"s": "de.tolvi.Tolvi"},
                          "suppress-sound": {"b": true}}},
      "expire_timeout": {"i": -1}})"),
            call);

  // The next one for the same assistant replaces it; another assistant and
  // the assistant "" get their own.
  eval(page, notify_script("2", "", "ada"));
  server.wait_for_calls(2);
  eval(page, notify_script("3", "", ""));
  server.wait_for_calls(3);
  eval(page, notify_script("4", "", ""));
  calls = server.wait_for_calls(4);
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ(id_of(calls[0]), calls[1]["replaces_id"]["u"]);
  EXPECT_EQ(0, calls[2]["replaces_id"]["u"]);
  EXPECT_NE(id_of(calls[0]), id_of(calls[2]));
  EXPECT_EQ(id_of(calls[2]), calls[3]["replaces_id"]["u"]);
  quit_and_expect_clean_exit(page);
}

TEST_P(NotificationClicks, ClickOpensTheBotOnceAndShowsTheHiddenWindow) {
  // A tray host: a close request hides the window instead of quitting.
  start_tray_host();
  FakeNotificationServer& server = start_notification_server(GetParam());
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();

  // "one" once, "ten" ten times (nine replacements), each waited for so that
  // every replacement names the id shown before it.
  eval(page, notify_script("Eins", "", "one"));
  server.wait_for_calls(1);
  for (std::size_t i = 0; i < 10; ++i) {
    eval(page, notify_script("Zehn", std::to_string(i), "ten"));
    server.wait_for_calls(2 + i);
  }
  const json calls = server.calls();
  ASSERT_EQ(11u, calls.size());
  const std::uint32_t one = id_of(calls[0]);
  const std::uint32_t ten = id_of(calls[1]);
  for (std::size_t i = 2; i < calls.size(); ++i) EXPECT_EQ(ten, id_of(calls[i]));

  struct Case {
    std::string bot;
    std::uint32_t id;
  };
  for (const Case& c : {Case{"one", one}, Case{"ten", ten}}) {
    SCOPED_TRACE(c.bot);
    const std::size_t before = page_events("tolvi:open-bot").size();
    ASSERT_NO_FATAL_FAILURE(
        expect_click_opens(window, c.bot, [&] { server.click(c.id, "default"); }));
    // A second event would come right behind the first.
    std::this_thread::sleep_for(SETTLE_TIME);
    EXPECT_EQ(before + 1, page_events("tolvi:open-bot").size());
  }
  quit_and_expect_clean_exit(page);
}

TEST_P(NotificationClicks, AClickWithAnActivationTokenShowsTheWindowWithItsUserTime) {
  // GTK takes the user time from a startup id that ends in "_TIME<n>"; a
  // window manager lets the window take the focus for a time that late.
  start_tray_host();
  FakeNotificationServer& server = start_notification_server(GetParam());
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  eval(page, notify_script("Eins", "", "one"));
  eval(page, notify_script("Zwei", "", "two"));
  const json calls = server.wait_for_calls(2);
  ASSERT_EQ(2u, calls.size());

  struct Case {
    std::string bot;
    std::uint32_t id;
    unsigned long time;
  };
  const Case cases[] = {{"one", id_of(calls[0]), 2000001}, {"two", id_of(calls[1]), 2000002}};
  x11().watch_startup_messages();
  std::vector<std::string> completed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bot);
    const std::string token = "notification-" + c.bot + "_TIME" + std::to_string(c.time);
    ASSERT_NO_FATAL_FAILURE(expect_click_opens(
        window, c.bot, [&] { server.click_with_token(c.id, "default", token); }));
    EXPECT_EQ(c.time, x11().user_time(window));
    // GTK also ends the startup sequence of that name, as for a launcher's.
    completed.push_back("remove: ID=\"" + token + "\"");
    EXPECT_EQ(completed, x11().startup_messages(completed.size(), DEFAULT_TIMEOUT));
  }
  quit_and_expect_clean_exit(page);
}

TEST_P(NotificationClicks, ClosingOrOtherSignalsRaiseNothing) {
  start_tray_host();
  FakeNotificationServer& server = start_notification_server(GetParam());
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  close_to_tray(window);

  struct Case {
    const char* what;
    std::function<void(std::uint32_t id)> send;
  };
  const std::vector<Case> cases = {
      {"closed: expired", [&](std::uint32_t id) { server.close(id, 1); }},
      {"closed: dismissed", [&](std::uint32_t id) { server.close(id, 2); }},
      {"closed by a call", [&](std::uint32_t id) { server.close(id, 3); }},
      {"another action key", [&](std::uint32_t id) { server.click(id, "reply"); }},
      {"the key in capitals", [&](std::uint32_t id) { server.click(id, "Default"); }},
      {"the button's label as key", [&](std::uint32_t id) { server.click(id, "öffnen"); }},
      {"a click on an id never shown",
       [&](std::uint32_t id) { server.click(id + 1000, "default"); }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    eval(page, notify_script(cases[i].what, "", "bot-" + std::to_string(i)));
    const json calls = server.wait_for_calls(i + 1);
    ASSERT_EQ(i + 1, calls.size());
    cases[i].send(id_of(calls[i]));
  }
  // A click on the first notification, which was closed: its id is done.
  server.click(id_of(server.calls()[0]), "default");
  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_FALSE(x11().is_viewable(window)) << "a signal other than a click showed the window";

  // The positive control: signals reach tolvi in the order sent, so once
  // this click's event is in, every signal before it has been handled.
  eval(page, notify_script("control", "", "control"));
  const json calls = server.wait_for_calls(cases.size() + 1);
  ASSERT_EQ(cases.size() + 1, calls.size());
  server.click(id_of(calls.back()), "default");
  const auto events = wait_for_page_events("tolvi:open-bot", 1);
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(json("control"), events[0]["detail"]);
  EXPECT_TRUE(wait_shown(window));
  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_EQ(1u, page_events("tolvi:open-bot").size());
  quit_and_expect_clean_exit(page);
}

INSTANTIATE_TEST_SUITE_P(Servers, NotificationClicks, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& server) {
                           return server.param ? "Unicast" : "Broadcast";
                         });

TEST_F(Notifications, PermissionIsUnsupportedWithoutAServerAndGrantedOnceOneRuns) {
  start_tolvi();
  const PageDocument page = wait_for_document();

  // Back to back: each request is answered under its own id.
  EXPECT_EQ(json::parse(R"(["unsupported", "unsupported"])"), eval(page, R"(
    const desktop = window.tolviDesktop;
    return await Promise.all([desktop.permission(), desktop.requestPermission()]);
  )"));
  EXPECT_EQ(
      json::parse(R"([{"id": 1, "value": "unsupported"}, {"id": 2, "value": "unsupported"}])"),
      eval(page, "return page.replies.slice().sort((a, b) => a.id - b.id);"));
  // A notification without a server has no effect the page could see.
  eval(page, notify_script("Niemand", "hört zu", "ada"));

  start_notification_server(false);
  EXPECT_EQ(json::parse(R"(["granted", "granted"])"), eval(page, R"(
    const desktop = window.tolviDesktop;
    return [await desktop.requestPermission(), await desktop.permission()];
  )"));
  // The flag in the tray state does not change the answer.
  eval(page, R"(window.tolviDesktop.state({bots: [], badge: 0, notifications: false,
                                           tray: true, show_badge: true});)");
  EXPECT_EQ(json("granted"), eval(page, "return await window.tolviDesktop.permission();"));

  notification_server_->stop();
  EXPECT_EQ(json("unsupported"), eval(page, "return await window.tolviDesktop.permission();"));

  EXPECT_TRUE(page_events("tolvi:open-bot").empty());
  EXPECT_EQ(json(6), eval(page, "return page.replies.length;"));
  quit_and_expect_clean_exit(page);
}

TEST_F(Notifications, ADocumentsFirstCallsGetWhatTheServiceSaidAsTheDocumentStarted) {
  // The page asks as its first script runs, counting the shell's replies.
  // The reload is served late, so that the question the program asks as the
  // load starts has its answer well before the new document.
  std::atomic<int> loads = 0;
  server_.add_route("/app/first", [&loads](const auto&) {
    if (loads.fetch_add(1) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return HttpResponse(200, "text/html; charset=utf-8", {},
                        R"(<!doctype html><meta charset="utf-8"><script>
      const desktop = window.tolviDesktop;
      let replies = 0;
      const reply = desktop.reply;
      desktop.reply = (id, value) => { replies += 1; return reply(id, value); };
      window.firstAnswers = Promise.all([desktop.permission(), desktop.updateState()])
          .then(([permission, offer]) => ({permission, offer, replies}));
      </script><script src="driver.js"></script>)");
  });
  start_notification_server(false);
  start_tolvi({.server_url = server_.origin() + "/app/first"});
  const PageDocument first = wait_for_document();
  EXPECT_EQ(json::parse(R"({"permission": "granted", "offer": null, "replies": 0})"),
            eval(first, "return await window.firstAnswers;"));
  // Once the document has loaded, the service is asked for each call.
  notification_server_->stop();
  EXPECT_EQ(json("unsupported"), eval(first, "return await window.tolviDesktop.permission();"));

  // The next document is told what the service says as it starts.
  run(first, "location.reload();");
  const PageDocument second = wait_for_document();
  EXPECT_EQ(json::parse(R"({"permission": "unsupported", "offer": null, "replies": 0})"),
            eval(second, "return await window.firstAnswers;"));
  quit_and_expect_clean_exit(second);
}

/// The number of threads of process `pid`, as /proc/PID/status shows it.
int thread_count_of(pid_t pid) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  throw std::runtime_error("no thread count for " + std::to_string(pid));
}

/// How many threads the shell may start of its own accord while a test
/// watches: GLib's and WebKit's worker pools.
constexpr int POOL_THREADS = 2;

TEST_F(Notifications, TenThousandPermissionRequestsAnsweredInOrderOnFlatThreadsAndConnections) {
  // The tray item is there once the shell's own start is over, with the
  // connections that start opens.
  FakeTrayHost& tray_host = start_tray_host();
  start_notification_server(false);
  start_tolvi();
  const PageDocument page = wait_for_document();
  ASSERT_TRUE(tray_host.wait_for_item()) << tray_host.describe();
  // The first request starts the permission worker and its connection.
  EXPECT_EQ(json("granted"), eval(page, "return await window.tolviDesktop.permission();"));
  const pid_t pid = tolvi().pid();
  const BusCaller bus = bus_caller();
  const int threads_before = thread_count_of(pid);
  const std::size_t connections_before = bus.connections_of(pid);
  const std::size_t names_before = bus.unique_names().size();

  // Watched while the requests are under way, since a thread or a connection
  // per request is gone again once its answer is in. The connections are
  // counted on the whole bus, where nothing else comes or goes meanwhile.
  // A watcher whose process or bus is gone stops; the checks below fail then.
  std::atomic<int> most_threads = threads_before;
  std::atomic<std::size_t> most_names = names_before;
  std::jthread thread_watcher([&](std::stop_token stop) {
    try {
      while (!stop.stop_requested()) {
        most_threads = std::max(most_threads.load(), thread_count_of(pid));
        std::this_thread::sleep_for(1ms);
      }
    } catch (const std::exception&) {
    }
  });
  std::jthread connection_watcher([&](std::stop_token stop) {
    try {
      while (!stop.stop_requested()) {
        most_names = std::max(most_names.load(), bus.unique_names().size());
      }
    } catch (const std::exception&) {
    }
  });
  const json answered = eval(page, R"(
    const desktop = window.tolviDesktop;
    page.reportReplies = false;
    const first = page.replies.length;
    const requests = [];
    for (let i = 0; i < 10000; i += 1) requests.push(desktop.permission());
    const answers = await Promise.all(requests);
    const counts = {};
    for (const answer of answers) counts[answer] = (counts[answer] || 0) + 1;
    const ids = page.replies.slice(first).map((reply) => reply.id);
    return {
      counts,
      replies: ids.length,
      first: ids[0],
      last: ids[ids.length - 1],
      in_order: ids.every((id, i) => i === 0 || id === ids[i - 1] + 1),
    };
  )",
                             100s);
  thread_watcher.request_stop();
  connection_watcher.request_stop();
  thread_watcher.join();
  connection_watcher.join();
  EXPECT_EQ(json::parse(R"({"counts": {"granted": 10000}, "replies": 10000, "first": 2,
                            "last": 10001, "in_order": true})"),
            answered);

  const int threads_after = thread_count_of(pid);
  const std::size_t connections_after = bus.connections_of(pid);
  std::cout << "[ FIGURE   ] tolvi's threads " << threads_before << " before, at most "
            << most_threads << " during, " << threads_after << " after 10000 requests; its "
            << "connections " << connections_before << " before, " << connections_after
            << " after; connections on the bus " << names_before << " before, at most "
            << most_names << " during\n";
  // GLib's and WebKit's own pool threads come and go on their own (a few
  // leave after idling); a thread per request would show thousands here.
  EXPECT_LE(most_threads, threads_before + POOL_THREADS);
  EXPECT_LE(threads_after, threads_before + POOL_THREADS);
  EXPECT_EQ(names_before, most_names);
  EXPECT_EQ(connections_before, connections_after);
  quit_and_expect_clean_exit(page);
}

TEST_F(Notifications, ClickToPageEventLatency) {
  FakeNotificationServer& server = start_notification_server(true);
  start_tolvi();
  const PageDocument page = wait_for_document();
  wait_for_main_window();
  // The page's own clock at the moment the event is dispatched.
  eval(page, R"(
    window.addEventListener("tolvi:open-bot", (event) => page.report({
      kind: "open-bot-at", detail: event.detail, at: performance.timeOrigin + performance.now(),
    }));
  )");

  constexpr std::size_t CLICKS = 25;
  for (std::size_t i = 0; i < CLICKS; ++i) {
    eval(page, notify_script("Messung", "", "latency-" + std::to_string(i)));
  }
  const json calls = server.wait_for_calls(CLICKS);
  ASSERT_EQ(CLICKS, calls.size());

  std::vector<double> latencies_ms;
  for (std::size_t i = 0; i < CLICKS; ++i) {
    const std::string bot = "latency-" + std::to_string(i);
    server.click(id_of(calls[i]), "default");
    const auto at = wait_for_report([&](const json& r) {
      return r.value("kind", "") == "open-bot-at" && r.value("detail", "") == bot;
    });
    ASSERT_TRUE(at) << "no tolvi:open-bot for " << bot;
    const json sent = server.sent();
    ASSERT_EQ(i + 1, sent.size());
    latencies_ms.push_back((*at)["at"].get<double>() - sent[i]["time"].get<double>() * 1000.0);
  }
  EXPECT_EQ(CLICKS, page_events("tolvi:open-bot").size());

  std::sort(latencies_ms.begin(), latencies_ms.end());
  const double median = latencies_ms[CLICKS / 2];
  std::cout << std::fixed << std::setprecision(2)
            << "[ FIGURE   ] ActionInvoked to page event over " << CLICKS << " clicks: median "
            << median << " ms, min " << latencies_ms.front() << " ms, max " << latencies_ms.back()
            << " ms\n";
  RecordProperty("click_to_event_median_ms", std::to_string(median));
  quit_and_expect_clean_exit(page);
}

}  // namespace
}  // namespace e2e
