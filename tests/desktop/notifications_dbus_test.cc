// The notification worker and the permission worker against a fake desktop
// notification server on a private session bus.

#include "desktop/notifications_dbus.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/reports.h"
#include "desktop/notification_permission_dbus.h"
#include "support/environment.h"
#include "support/fake_services.h"
#include "support/private_bus.h"

namespace tolvi {
namespace {

using namespace std::chrono_literals;
using test_support::FakeNotificationServer;

/// A private bus that the adapters of this process find as their session
/// bus while it lives.
class PrivateSessionBus {
 public:
  const std::string& address() const { return bus_.address(); }

 private:
  test_support::PrivateBus bus_;
  test_support::ScopedEnv exported_{"DBUS_SESSION_BUS_ADDRESS", bus_.address()};
};

/// Seconds since the epoch, as the fake notification server stamps what it sends.
double wall_clock_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/// Collects the events the adapters post, as the event loop would.
class EventSink {
 public:
  EventSink()
      : queue_(std::make_shared<EventQueue<AppEvent>>(
            [last_post = last_post_] { *last_post = wall_clock_seconds(); })) {}
  AppSender sender() const { return AppSender(queue_); }
  /// When the newest event was posted, in seconds since the epoch.
  double last_post() const { return *last_post_; }

  /// The next event within `timeout`, if any.
  std::optional<AppEvent> next(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto event = queue_->pop()) return event;
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  }

 private:
  // Shared with the queue, which a sender handed to an adapter may keep.
  std::shared_ptr<std::atomic<double>> last_post_ = std::make_shared<std::atomic<double>>(0);
  std::shared_ptr<EventQueue<AppEvent>> queue_;
};

int thread_count() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

class NotificationTest : public testing::TestWithParam<bool> {
 protected:
  PrivateSessionBus bus;
  FakeNotificationServer server{bus.address(), GetParam()};
  EventSink sink;
  NotificationService service{AppReports{sink.sender()}.notifications()};
};

TEST_P(NotificationTest, SendsTheExactArgumentsAndReplacesPerAssistant) {
  service.show({"Hallo \"Ada\"", "line 1\nline 2 <b>&</b>", "x"});
  server.wait_for_calls(1);
  service.show({"T2", "B2", "x"});
  service.show({"T3", "B3", ""});
  const nlohmann::json calls = server.wait_for_calls(3);
  ASSERT_EQ(3u, calls.size());
  const nlohmann::json& first = calls[0];
  EXPECT_EQ(nlohmann::json({{"s", "Kelbor"}}), first["app_name"]);
  EXPECT_EQ(nlohmann::json({{"u", 0}}), first["replaces_id"]);
  EXPECT_EQ(nlohmann::json({{"s", "de.tolvi.Tolvi"}}), first["app_icon"]);
  EXPECT_EQ(nlohmann::json({{"s", "Hallo \"Ada\""}}), first["summary"]);
  EXPECT_EQ(nlohmann::json({{"s", "line 1\nline 2 <b>&</b>"}}), first["body"]);
  EXPECT_EQ(nlohmann::json::parse(R"({"as":[{"s":"default"},{"s":"öffnen"}]})"), first["actions"]);
  EXPECT_EQ(
      nlohmann::json::parse(
          R"({"a{sv}":{"desktop-entry":{"s":"de.tolvi.Tolvi"},"suppress-sound":{"b":true}}})"),
      first["hints"]);
  EXPECT_EQ(nlohmann::json({{"i", -1}}), first["expire_timeout"]);
  // The second note for "x" replaces the first; "" is an assistant of its own.
  EXPECT_EQ(nlohmann::json({{"u", first["id"]}}), calls[1]["replaces_id"]);
  EXPECT_EQ(first["id"], calls[1]["id"]);
  EXPECT_EQ(nlohmann::json({{"u", 0}}), calls[2]["replaces_id"]);
  EXPECT_NE(first["id"], calls[2]["id"]);
  // All from one connection.
  EXPECT_EQ(first["sender"], calls[2]["sender"]);
}

TEST_P(NotificationTest, AClickOpensTheAssistantOnceEvenAfterNineReplacements) {
  for (int i = 0; i < 10; ++i) service.show({"T" + std::to_string(i), "B", "x"});
  service.show({"T", "B", ""});
  const nlohmann::json calls = server.wait_for_calls(11);
  const std::uint32_t id_x = calls[0]["id"];
  const std::uint32_t id_empty = calls[10]["id"];
  server.click(id_x, "default");
  std::optional<AppEvent> event = sink.next(5s);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(AppEvent{event::OpenBot{"x"}}, *event);
  server.click(id_empty, "default");
  event = sink.next(5s);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(AppEvent{event::OpenBot{""}}, *event);
  EXPECT_FALSE(sink.next(300ms).has_value());
}

TEST_P(NotificationTest, ClosingOtherKeysAndOtherIdsOpenNothing) {
  service.show({"T", "B", "x"});
  service.show({"T", "B", "y"});
  const nlohmann::json calls = server.wait_for_calls(2);
  const std::uint32_t id_x = calls[0]["id"];
  const std::uint32_t id_y = calls[1]["id"];
  server.close(id_x, 2u);
  server.click(id_y, "reply");
  server.click(id_y + 100, "default");
  // A later click on x does nothing either: its notification was closed.
  server.click(id_x, "default");
  EXPECT_FALSE(sink.next(500ms).has_value());
}

TEST_P(NotificationTest, AnActivationTokenFromTheServiceGoesWithTheClickOnItsNotification) {
  service.show({"T", "B", "x"});
  service.show({"T", "B", "y"});
  service.show({"T", "B", "z"});
  const nlohmann::json calls = server.wait_for_calls(3);
  const std::uint32_t id_x = calls[0]["id"];
  const std::uint32_t id_y = calls[1]["id"];
  const std::uint32_t id_z = calls[2]["id"];
  // Another connection on the bus claims a token for x: not the service.
  const test_support::CommandResult stranger =
      test_support::run_command({"dbus-send", "--session", "--type=signal", NOTIFICATIONS_PATH,
                                 std::string(NOTIFICATIONS_INTERFACE) + ".ActivationToken",
                                 "uint32:" + std::to_string(id_x), "string:stranger_TIME1"},
                                test_support::bus_environment(bus.address()));
  ASSERT_TRUE(stranger) << stranger.err;

  struct Case {
    const char* what;
    std::uint32_t id;
    std::string token;  // sent right before the click; "" sends none
    event::OpenBot opened;
  };
  const Case cases[] = {
      {"a token from another connection", id_x, "", {"x", ""}},
      {"the service's token", id_y, "service_TIME2", {"y", "service_TIME2"}},
      {"a token that is not one", id_z, "a b", {"z", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.token.empty()) {
      server.click(c.id, "default");
    } else {
      server.click_with_token(c.id, "default", c.token);
    }
    const std::optional<AppEvent> event = sink.next(5s);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(AppEvent{c.opened}, *event);
  }
}

TEST_P(NotificationTest, ManyNotificationsOnScreenCostNoThreadsOrConnections) {
  service.show({"T", "B", "warm-up"});
  server.wait_for_calls(1);
  const int threads_before = thread_count();
  for (int i = 0; i < 500; ++i) service.show({"T", "B", "bot" + std::to_string(i)});
  const nlohmann::json calls = server.wait_for_calls(501);
  ASSERT_EQ(501u, calls.size());
  const int threads_after = thread_count();
  std::set<std::string> senders;
  for (const auto& call : calls) senders.insert(call["sender"]);
  std::printf("threads before %d, after 500 notifications %d; connections used %zu\n",
              threads_before, threads_after, senders.size());
  EXPECT_EQ(threads_before, threads_after);
  EXPECT_EQ(1u, senders.size());
}

INSTANTIATE_TEST_SUITE_P(SignalDelivery, NotificationTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? "Unicast" : "Broadcast";
                         });

TEST(NotificationClick, LatencyFromActionInvokedToTheEvent) {
  PrivateSessionBus bus;
  FakeNotificationServer server(bus.address(), true);
  EventSink sink;
  NotificationService service(AppReports{sink.sender()}.notifications());
  std::vector<double> latencies_ms;
  for (int i = 0; i < 30; ++i) {
    service.show({"T", "B", "bot" + std::to_string(i)});
    const nlohmann::json calls = server.wait_for_calls(static_cast<std::size_t>(i + 1));
    const std::uint32_t id = calls[static_cast<std::size_t>(i)]["id"];
    server.click(id, "default");
    std::optional<AppEvent> event = sink.next(5s);
    ASSERT_TRUE(event.has_value());
    // From the moment the server sent the signal to the moment the event was posted.
    const double sent = server.sent().back()["time"].get<double>();
    latencies_ms.push_back((sink.last_post() - sent) * 1000);
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  // A figure for the record, not a limit.
  std::printf("click to OpenBot: median %.2f ms over %zu clicks\n",
              latencies_ms[latencies_ms.size() / 2], latencies_ms.size());
}

/// Runs a permission check and returns the posted reply.
std::optional<event::Reply> check(std::uint64_t id, PermissionService& permissions,
                                  EventSink& sink) {
  permissions.check({id});
  std::optional<AppEvent> event = sink.next(10s);
  if (!event) return std::nullopt;
  return std::get<event::Reply>(*event);
}

TEST(Permission, FollowsTheServiceOnEveryRequest) {
  PrivateSessionBus bus;
  EventSink sink;
  PermissionService permissions(AppReports{sink.sender()}.permissions());
  EXPECT_EQ((event::Reply{1, "unsupported"}), check(1, permissions, sink));
  {
    FakeNotificationServer server(bus.address(), false);
    EXPECT_EQ((event::Reply{2, "granted"}), check(2, permissions, sink));
    // Two at once are both answered, each with its own id and document.
    permissions.check({3, 30});
    permissions.check({4, 40});
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 2; ++i) {
      std::optional<AppEvent> event = sink.next(10s);
      ASSERT_TRUE(event.has_value());
      EXPECT_EQ("granted", std::get<event::Reply>(*event).answer);
      ids.push_back(std::get<event::Reply>(*event).id);
      EXPECT_EQ(ids.back() * 10, std::get<event::Reply>(*event).document);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ((std::vector<std::uint64_t>{3, 4}), ids);
  }
  EXPECT_EQ((event::Reply{5, "unsupported"}), check(5, permissions, sink));
}

TEST(Permission, NoSessionBusIsUnsupported) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  EventSink sink;
  PermissionService permissions(AppReports{sink.sender()}.permissions());
  EXPECT_EQ((event::Reply{9, "unsupported"}), check(9, permissions, sink));
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(Permission, ABurstIsAnsweredInOrderByOneThreadOnOneConnection) {
  PrivateSessionBus bus;
  FakeNotificationServer server(bus.address(), false);
  EventSink sink;
  PermissionService permissions(AppReports{sink.sender()}.permissions());
  // The first request starts the worker and its connection.
  EXPECT_EQ((event::Reply{1, "granted"}), check(1, permissions, sink));
  const int threads_before = thread_count();

  constexpr std::uint64_t REQUESTS = 2000;
  for (std::uint64_t id = 2; id <= REQUESTS + 1; ++id) permissions.check({id});
  int most_threads = threads_before;
  std::vector<event::Reply> replies;
  while (replies.size() < REQUESTS) {
    most_threads = std::max(most_threads, thread_count());
    std::optional<AppEvent> event = sink.next(10s);
    ASSERT_TRUE(event.has_value()) << replies.size() << " of " << REQUESTS << " answered";
    replies.push_back(std::get<event::Reply>(*event));
  }
  for (std::size_t i = 0; i < replies.size(); ++i) {
    ASSERT_EQ((event::Reply{i + 2, "granted"}), replies[i]) << "reply " << i;
  }
  EXPECT_EQ(threads_before, most_threads);
  EXPECT_FALSE(sink.next(300ms).has_value());

  const std::vector<std::string> callers = server.information_callers();
  std::printf("%llu requests answered by %zu calls\n", static_cast<unsigned long long>(REQUESTS),
              callers.size() - 1);
  EXPECT_LE(callers.size(), REQUESTS + 1);
  EXPECT_EQ(std::set<std::string>{callers.front()},
            std::set<std::string>(callers.begin(), callers.end()));
}

TEST(Permission, RequestsThatQueueDuringACallAreAnsweredByTheNextCall) {
  PrivateSessionBus bus;
  FakeNotificationServer server(bus.address(), false);
  EventSink sink;
  PermissionService permissions(AppReports{sink.sender()}.permissions());
  server.hold_information();
  permissions.check({1});
  ASSERT_EQ(1u, server.wait_for_information_calls(1).size());
  permissions.check({2});
  permissions.check({3});
  // The call under way was made before 2 and 3 were asked: it answers 1 only.
  EXPECT_FALSE(sink.next(300ms).has_value());
  server.release_information();
  for (std::uint64_t id = 1; id <= 3; ++id) {
    std::optional<AppEvent> event = sink.next(10s);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ((AppEvent{event::Reply{id, "granted"}}), *event);
  }
  // One call for 1, one for 2 and 3 together.
  EXPECT_EQ(2u, server.information_callers().size());
}

TEST(Permission, AServiceThatLeavesDuringACallIsUnsupportedAndTheNextOneIsAskedAfresh) {
  PrivateSessionBus bus;
  EventSink sink;
  PermissionService permissions(AppReports{sink.sender()}.permissions());
  {
    FakeNotificationServer server(bus.address(), false);
    server.hold_information();
    permissions.check({1});
    server.wait_for_information_calls(1);
    permissions.check({2});
  }
  // 1 was asked of the service that left without answering; 2 is asked after
  // it left.
  for (std::uint64_t id = 1; id <= 2; ++id) {
    std::optional<AppEvent> event = sink.next(10s);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ((AppEvent{event::Reply{id, "unsupported"}}), *event);
  }
  FakeNotificationServer restarted(bus.address(), false);
  EXPECT_EQ((event::Reply{3, "granted"}), check(3, permissions, sink));
  EXPECT_EQ(1u, restarted.information_callers().size());
}

TEST(Notification, AClickOnARestartedServersNotificationOpensTheAssistant) {
  PrivateSessionBus bus;
  test_support::BusCaller caller(bus.address());
  EventSink sink;
  NotificationService service(AppReports{sink.sender()}.notifications());
  std::uint32_t old_y = 0;
  std::optional<std::string> old_name;
  {
    FakeNotificationServer server(bus.address(), true);
    old_name = caller.name_owner(NOTIFICATIONS_NAME);
    service.show({"T", "B", "x"});
    service.show({"T", "B", "y"});
    old_y = server.wait_for_calls(2)[1]["id"];
  }
  FakeNotificationServer server(bus.address(), true);
  ASSERT_TRUE(old_name.has_value());
  EXPECT_NE(old_name, caller.name_owner(NOTIFICATIONS_NAME));
  // The new server counts its ids from 1 again: "z" gets the old "x"'s id.
  service.show({"T", "B", "z"});
  const nlohmann::json calls = server.wait_for_calls(1);
  ASSERT_EQ(1u, calls.size());
  server.click(calls[0]["id"], "default");
  std::optional<AppEvent> event = sink.next(5s);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(AppEvent{event::OpenBot{"z"}}, *event);
  // The old server's "y" went with it: the new server never showed that id.
  server.click(old_y, "default");
  EXPECT_FALSE(sink.next(500ms).has_value());

  // Nor do the old server's ids mean anything to the new one: "x" asks for
  // a new notification rather than replacing "z", which has its old id.
  service.show({"T", "B", "x"});
  const nlohmann::json after = server.wait_for_calls(2);
  ASSERT_EQ(2u, after.size());
  EXPECT_EQ(nlohmann::json({{"u", 0}}), after[1]["replaces_id"]);
  EXPECT_NE(after[0]["id"], after[1]["id"]);
  server.click(after[1]["id"], "default");
  event = sink.next(5s);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(AppEvent{event::OpenBot{"x"}}, *event);
}

TEST(Notification, NoServiceShowsNothingAndPostsNothing) {
  PrivateSessionBus bus;
  EventSink sink;
  NotificationService service(AppReports{sink.sender()}.notifications());
  service.show({"T", "B", "x"});
  EXPECT_FALSE(sink.next(500ms).has_value());
  // A service that appears later is used by the next note.
  FakeNotificationServer server(bus.address(), true);
  service.show({"T", "B", "x"});
  EXPECT_EQ(1u, server.wait_for_calls(1).size());
}

}  // namespace
}  // namespace tolvi
