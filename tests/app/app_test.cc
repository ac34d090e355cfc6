#include "app/app.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <variant>
#include <vector>

#include "page/page_calls.h"

namespace tolvi {
namespace {

using namespace std::chrono_literals;

std::string describe_menu(const std::vector<MenuItem>& menu) {
  std::string out;
  for (const MenuItem& item : menu) {
    if (!out.empty()) out += ",";
    out += item.kind == MenuItem::Kind::Separator ? "-" : item.id;
    if (item.kind == MenuItem::Kind::Check) out += item.is_checked ? "[x]" : "[ ]";
  }
  return out;
}

/// One effect as a line of text, so that a table of expected effects reads
/// as what the program does.
std::string describe(const Effect& effect) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, effect::ShowWindow>) {
          return e.activation_token.empty() ? "show" : "show with " + e.activation_token;
        } else if constexpr (std::is_same_v<T, effect::HideWindow>) {
          return "hide";
        } else if constexpr (std::is_same_v<T, effect::RaisePageEvent>) {
          return "page " + event_script(e.name, e.json_detail);
        } else if constexpr (std::is_same_v<T, effect::ReplyToPage>) {
          return "page " + reply_script(e.id, e.json_value);
        } else if constexpr (std::is_same_v<T, effect::ShowTray>) {
          return "create tray " + describe_menu(e.menu) + " label " + e.label;
        } else if constexpr (std::is_same_v<T, effect::SetTrayMenu>) {
          return "tray menu " + describe_menu(e.menu);
        } else if constexpr (std::is_same_v<T, effect::SetTrayLabel>) {
          return "tray label " + e.label;
        } else if constexpr (std::is_same_v<T, effect::RemoveTray>) {
          return "tray removed";
        } else if constexpr (std::is_same_v<T, effect::PublishBadge>) {
          return "badge " + std::to_string(e.count);
        } else if constexpr (std::is_same_v<T, effect::StartUpdateChecker>) {
          return "checker";
        } else if constexpr (std::is_same_v<T, effect::CheckPermission>) {
          if (e.request.is_for_new_documents) return std::string("permission for new documents");
          return "permission " + std::to_string(e.request.id);
        } else if constexpr (std::is_same_v<T, effect::ShowNotification>) {
          return "notify " + e.note.title + "|" + e.note.body + "|" + e.note.bot;
        } else if constexpr (std::is_same_v<T, effect::ShowDownloadNotice>) {
          return "download notification " + e.notice.name + "|" + e.notice.path + "|" +
                 (e.notice.is_saved ? "saved" : "failed");
        } else if constexpr (std::is_same_v<T, effect::ShowLauncherProgress>) {
          return "progress " + std::to_string(e.progress.fraction) +
                 (e.progress.is_visible ? " shown" : " hidden");
        } else if constexpr (std::is_same_v<T, effect::ShowInFileManager>) {
          return "file manager " + e.path +
                 (e.activation_token.empty() ? "" : " with " + e.activation_token);
        } else if constexpr (std::is_same_v<T, effect::StartInstaller>) {
          return "installer " + e.offer.version;
        } else if constexpr (std::is_same_v<T, effect::OpenDownloadPage>) {
          return "download page";
        } else if constexpr (std::is_same_v<T, effect::PrepareAnswers>) {
          return "prepare " + e.answers_json;
        } else if constexpr (std::is_same_v<T, effect::SetTrayTooltip>) {
          return "tray tooltip " + e.text;
        } else if constexpr (std::is_same_v<T, effect::ReplyStartAtLogin>) {
          return "start at login? " + std::to_string(e.id) + " of " + std::to_string(e.document);
        } else if constexpr (std::is_same_v<T, effect::SetStartAtLogin>) {
          return std::string("start at login ") + (e.on ? "on " : "off ") + std::to_string(e.id) +
                 " of " + std::to_string(e.document);
        } else {
          static_assert(sizeof(T) == 0, "every effect is described");
        }
      },
      effect);
}

/// The platform as handle_event sees it: the facts it is given, brought up
/// to date by the effects it returned as the platform would (a tray that is
/// made where the desktop has tray support, a window that shows or hides),
/// and what it asked for, described, in order.
class RecordingPlatform {
 public:
  std::vector<std::string> calls;
  /// The document of each reply and permission check, in order.
  std::vector<DocumentId> documents;
  std::vector<UpdateStatus> installers;
  Facts facts{.is_window_visible = true, .has_tray = false, .has_tray_host = false};
  bool has_tray_support = true;

  void set_visible(bool is_visible) { facts.is_window_visible = is_visible; }

  /// As the running program does: each of events_to_handle in turn.
  void handle(const AppLoopEvent& event, AppState& state, LoopControl& control,
              Clock::time_point now) {
    for (const AppLoopEvent& next : events_to_handle(event, state.is_started)) {
      handle_one(next, state, control, now);
      if (control.is_ending()) break;
    }
  }

 private:
  void handle_one(const AppLoopEvent& event, AppState& state, LoopControl& control,
                  Clock::time_point now) {
    for (const Effect& effect : handle_event(event, state, facts, control, now)) {
      calls.push_back(describe(effect));
      if (const auto* reply = std::get_if<effect::ReplyToPage>(&effect)) {
        documents.push_back(reply->document);
      } else if (const auto* check = std::get_if<effect::CheckPermission>(&effect)) {
        documents.push_back(check->request.document);
      } else if (const auto* installer = std::get_if<effect::StartInstaller>(&effect)) {
        installers.push_back(installer->offer);
      } else if (std::holds_alternative<effect::ShowTray>(effect)) {
        facts.has_tray = has_tray_support;
      } else if (std::holds_alternative<effect::RemoveTray>(effect)) {
        facts.has_tray = false;
      } else if (std::holds_alternative<effect::ShowWindow>(effect)) {
        facts.is_window_visible = true;
      } else if (std::holds_alternative<effect::HideWindow>(effect)) {
        facts.is_window_visible = false;
      }
    }
  }
};

std::string event_call(std::string_view name, std::string_view detail) {
  return "page window.dispatchEvent(new CustomEvent(\"" + std::string(name) +
         "\", { detail: " + std::string(detail) + " }))";
}

std::string reply_call(std::string_view id, std::string_view value) {
  return "page window.tolviDesktop?.reply(" + std::string(id) + ", " + std::string(value) + ")";
}

UpdateStatus offer(std::string version, UpdatePhase phase, bool install) {
  return {std::move(version), "https://dl.test/t.tar.gz", "ab12", phase, install};
}

class HandleEventTest : public testing::Test {
 protected:
  const Clock::time_point start = Clock::time_point{} + 1000s;
  RecordingPlatform shell;
  AppState state = initial_app_state(start);
  LoopControl control;

  void handle(const AppLoopEvent& event, Clock::time_point now) {
    control = LoopControl{};
    shell.handle(event, state, control, now);
  }
  void handle(const AppLoopEvent& event) { handle(event, start + 1s); }
  /// The program's own start has come, as it has for most of a run.
  void start_program() {
    handle(loop::Started{});
    shell.calls.clear();
  }
  void page(std::string text) { handle(AppEvent{event::PageMessage{std::move(text)}}); }
  void menu(std::string id) { handle(AppEvent{event::MenuCommand{std::move(id)}}); }
};

TEST_F(HandleEventTest, InitialStateHasEveryFlagOnAndFirstTickOneIntervalAway) {
  EXPECT_EQ(start + 15s, state.tick_deadline);
  EXPECT_EQ(TrayState{}, state.tray_state);
  EXPECT_TRUE(state.tray_state.are_notifications_on);
  EXPECT_TRUE(state.tray_state.wants_tray);
  EXPECT_TRUE(state.tray_state.shows_badge);
  EXPECT_FALSE(state.pending_update.has_value());
}

TEST_F(HandleEventTest, EveryCallWaitsForTheTickDeadline) {
  handle(loop::Started{});
  EXPECT_EQ((std::vector<std::string>{"create tray open,-,quit label ", "checker"}), shell.calls);
  EXPECT_EQ(LoopControl::Mode::WaitUntil, control.mode);
  EXPECT_EQ(start + 15s, control.deadline);
  menu("no such item");
  EXPECT_EQ(start + 15s, control.deadline);
}

TEST_F(HandleEventTest, MenuCommandTable) {
  start_program();
  struct Case {
    std::string id;
    bool is_visible_before;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"open", false, {"show"}},
      {"settings", true, {"show", event_call("tolvi:open-settings", "null")}},
      {"bot:42", false, {"show", event_call("tolvi:open-bot", R"("42")")}},
      {"bot:", true, {"show", event_call("tolvi:open-bot", R"("")")}},
      {"bot:\"\\\n", true, {"show", event_call("tolvi:open-bot", R"("\"\\\n")")}},
      {"bot:bot:x", true, {"show", event_call("tolvi:open-bot", R"("bot:x")")}},
      {"Open", true, {}},
      {"bot", true, {}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    shell.calls.clear();
    shell.set_visible(c.is_visible_before);
    menu(c.id);
    EXPECT_EQ(c.calls, shell.calls);
    EXPECT_FALSE(control.is_ending());
  }
}

TEST_F(HandleEventTest, AnActivationTokenGoesToTheWindowItShows) {
  start_program();
  struct Case {
    const char* name;
    AppEvent event;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"a second start's open", event::ShowWindow{"s_TIME7"}, {"show with s_TIME7"}},
      {"a second start without a token", event::ShowWindow{""}, {"show"}},
      {"a notification's click",
       event::OpenBot{"ada", "n_TIME8"},
       {"show with n_TIME8", event_call("tolvi:open-bot", R"("ada")")}},
      {"a click without a token",
       event::OpenBot{"ada", ""},
       {"show", event_call("tolvi:open-bot", R"("ada")")}},
      {"the tray's settings, without a token",
       event::MenuCommand{"settings"},
       {"show", event_call("tolvi:open-settings", "null")}},
      {"a command that shows nothing",
       event::MenuCommand{"notifications"},
       {event_call("tolvi:notifications", "false")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.calls.clear();
    shell.set_visible(false);
    state.tray_state.are_notifications_on = true;
    handle(c.event);
    EXPECT_EQ(c.calls, shell.calls);
  }
}

TEST_F(HandleEventTest, DownloadsReachTheLauncherTheNotificationsAndTheFileManager) {
  start_program();
  struct Case {
    const char* name;
    AppEvent event;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"progress", event::DownloadProgress{0.25, true}, {"progress 0.250000 shown"}},
      {"no download left", event::DownloadProgress{0.0, false}, {"progress 0.000000 hidden"}},
      {"saved",
       event::DownloadEnded{"a (1).pdf", "/d/a (1).pdf", true},
       {"download notification a (1).pdf|/d/a (1).pdf|saved"}},
      {"failed", event::DownloadEnded{"a.pdf", "", false}, {"download notification a.pdf||failed"}},
      {"a click on a saved one",
       event::ShowDownload{"/d/a.pdf", "n_TIME3"},
       {"file manager /d/a.pdf with n_TIME3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.calls.clear();
    shell.set_visible(false);
    handle(c.event);
    // None of them shows the window or tells the page.
    EXPECT_EQ(c.calls, shell.calls);
    EXPECT_FALSE(control.is_ending());
  }
}

TEST_F(HandleEventTest, NotificationsToggleFlipsTheFlagAndTellsThePage) {
  start_program();
  menu("notifications");
  menu("notifications");
  EXPECT_EQ((std::vector<std::string>{event_call("tolvi:notifications", "false"),
                                      event_call("tolvi:notifications", "true")}),
            shell.calls);
  EXPECT_TRUE(state.tray_state.are_notifications_on);
  menu("notifications");
  EXPECT_FALSE(state.tray_state.are_notifications_on);
}

TEST_F(HandleEventTest, QuitPathsEndWithStatusZero) {
  struct Case {
    const char* name;
    AppLoopEvent event;
    bool is_visible;
  };
  const Case cases[] = {
      {"menu quit", AppEvent{event::MenuCommand{"quit"}}, true},
      {"page quit", AppEvent{event::PageMessage{R"({"type":"quit"})"}}, true},
      {"page quit while hidden", AppEvent{event::PageMessage{R"(["quit"])"}}, false},
      {"quit for update", AppEvent{event::QuitForUpdate{}}, true},
      {"termination signal", loop::TerminationRequested{}, true},
      {"termination signal while hidden", loop::TerminationRequested{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.set_visible(c.is_visible);
    handle(c.event);
    EXPECT_TRUE(control.is_ending());
    EXPECT_EQ(0, control.exit_status);
  }
}

TEST_F(HandleEventTest, CloseHidesOnlyWithATrayIconAndAHost) {
  struct Case {
    const char* name;
    bool has_tray_support;
    bool has_tray_host;
    std::vector<std::string> calls;
    bool quits;
  };
  const Case cases[] = {
      {"tray and host", true, true, {"hide"}, false},
      {"tray without host", true, false, {}, true},
      {"no tray icon", false, true, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPlatform platform;
    AppState fresh = initial_app_state(start);
    platform.has_tray_support = c.has_tray_support;
    platform.facts.has_tray_host = c.has_tray_host;
    LoopControl result;
    platform.handle(loop::Started{}, fresh, result, start);
    platform.calls.clear();
    platform.handle(AppEvent{event::CloseRequested{}}, fresh, result, start);
    EXPECT_EQ(c.calls, platform.calls);
    EXPECT_EQ(c.quits, result.is_ending());
    if (c.quits) {
      EXPECT_EQ(0, result.exit_status);
    }
  }
}

TEST_F(HandleEventTest, CloseQuitsAfterThePageTurnedTheTrayOff) {
  shell.facts.has_tray_host = true;
  handle(loop::Started{});
  page(
      R"({"type":"state","bots":[],"badge":0,"notifications":true,"tray":false,"show_badge":true})");
  shell.calls.clear();
  handle(AppEvent{event::CloseRequested{}});
  EXPECT_TRUE(control.is_ending());
  EXPECT_TRUE(shell.calls.empty());
}

TEST_F(HandleEventTest, TheTrayTooltipTellsWhileThePageRecords) {
  const std::string tray_off =
      R"({"type":"state","bots":[],"badge":0,"notifications":true,"tray":false,"show_badge":true})";
  const std::string tray_on =
      R"({"type":"state","bots":[],"badge":0,"notifications":true,"tray":true,"show_badge":true})";
  handle(AppEvent{event::MicrophoneChanged{true}});
  // Before the start there is no tray to tell; the one made then tells at once.
  EXPECT_EQ(std::vector<std::string>{}, shell.calls);
  handle(loop::Started{});
  EXPECT_EQ((std::vector<std::string>{"create tray open,-,quit label ",
                                      "tray tooltip Mikrofon aktiv", "checker"}),
            shell.calls);
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> calls;
  };
  const Step steps[] = {
      {"stops", [&] { handle(AppEvent{event::MicrophoneChanged{false}}); }, {"tray tooltip "}},
      {"starts",
       [&] { handle(AppEvent{event::MicrophoneChanged{true}}); },
       {"tray tooltip Mikrofon aktiv"}},
      {"tray off", [&] { page(tray_off); }, {"tray removed", "badge 0"}},
      {"stops without tray", [&] { handle(AppEvent{event::MicrophoneChanged{false}}); }, {}},
      {"starts without tray", [&] { handle(AppEvent{event::MicrophoneChanged{true}}); }, {}},
      {"tray back",
       [&] { page(tray_on); },
       {"create tray open,-,quit label ", "tray tooltip Mikrofon aktiv", "badge 0"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    shell.calls.clear();
    step.act();
    EXPECT_EQ(step.calls, shell.calls);
  }
}

TEST_F(HandleEventTest, AHiddenWindowIsShownWhenThePageTurnsTheTrayOff) {
  const std::string tray_off =
      R"({"type":"state","bots":[],"badge":0,"notifications":true,"tray":false,"show_badge":true})";
  for (const bool is_visible : {false, true}) {
    SCOPED_TRACE(is_visible ? "shown" : "hidden");
    state = initial_app_state(start);
    shell.facts.has_tray = false;
    handle(loop::Started{});
    shell.set_visible(is_visible);
    shell.calls.clear();
    page(tray_off);
    std::vector<std::string> expected = {"tray removed"};
    if (!is_visible) expected.push_back("show");
    expected.push_back("badge 0");
    EXPECT_EQ(expected, shell.calls);
  }
}

TEST_F(HandleEventTest, TickReachesThePageOnlyWhileHidden) {
  start_program();
  handle(loop::TickDue{}, start + 15s);
  EXPECT_TRUE(shell.calls.empty());
  EXPECT_EQ(start + 30s, state.tick_deadline);
  EXPECT_EQ(start + 30s, control.deadline);

  shell.set_visible(false);
  // A late tick is measured from its handling, not made up for.
  handle(loop::TickDue{}, start + 47s);
  EXPECT_EQ((std::vector<std::string>{event_call("tolvi:tick", "null")}), shell.calls);
  EXPECT_EQ(start + 62s, control.deadline);
}

TEST_F(HandleEventTest, PageMessagesReachTheirHandlers) {
  // Started where the tray could not be made yet: the report makes it.
  shell.has_tray_support = false;
  start_program();
  shell.has_tray_support = true;
  page(R"({"type":"permission","id":3})");
  page(R"({"type":"request_permission","id":4})");
  page(R"({"type":"notify","title":"T","body":"B","bot":"x"})");
  page(
      R"({"type":"state","bots":[],"badge":9,"notifications":true,"tray":true,"show_badge":true})");
  page(R"({"type":"update_state","id":18446744073709551615})");
  EXPECT_EQ((std::vector<std::string>{"permission 3", "permission 4", "notify T|B|x",
                                      "create tray open,-,quit label 9", "badge 9",
                                      reply_call("18446744073709551615", "null")}),
            shell.calls);
  EXPECT_FALSE(control.is_ending());
}

TEST_F(HandleEventTest, UndecodableMessagesAreDroppedWithoutAnswer) {
  page(R"({"type":"update_state","id":"7"})");
  page(R"({"type":"permission","id":1.5})");
  page("not json");
  page(R"({"type":"quit"}x)");
  EXPECT_TRUE(shell.calls.empty());
  EXPECT_FALSE(control.is_ending());
}

TEST_F(HandleEventTest, WorkerAnswersReachThePage) {
  start_program();
  handle(AppEvent{event::Reply{7, "granted"}});
  handle(AppEvent{event::OpenBot{"a\"b"}});
  EXPECT_EQ((std::vector<std::string>{reply_call("7", R"("granted")"), "show",
                                      event_call("tolvi:open-bot", R"("a\"b")")}),
            shell.calls);
}

TEST_F(HandleEventTest, AnswersGoToTheDocumentThatAsked) {
  handle(AppEvent{event::PageMessage{R"({"type":"update_state","id":1})", 5}});
  handle(AppEvent{event::PageMessage{R"({"type":"permission","id":1})", 6}});
  handle(AppEvent{event::Reply{1, "granted", 6}});
  EXPECT_EQ((std::vector<std::string>{reply_call("1", "null"), "permission 1",
                                      reply_call("1", R"("granted")")}),
            shell.calls);
  EXPECT_EQ((std::vector<DocumentId>{5, 6, 6}), shell.documents);
}

TEST_F(HandleEventTest, StartAtLoginRequestsAreAnsweredInTheDocumentThatAsked) {
  handle(AppEvent{event::PageMessage{R"({"type":"start_at_login","id":1})", 5}});
  handle(AppEvent{event::PageMessage{R"({"type":"set_start_at_login","on":true,"id":2})", 5}});
  handle(AppEvent{event::PageMessage{R"({"type":"set_start_at_login","on":false,"id":1})", 6}});
  handle(AppEvent{event::PageMessage{R"({"type":"set_start_at_login","on":"yes","id":3})", 6}});
  EXPECT_EQ((std::vector<std::string>{"start at login? 1 of 5", "start at login on 2 of 5",
                                      "start at login off 1 of 6"}),
            shell.calls);
}

TEST_F(HandleEventTest, LinksReachThePageOnceItHasLoadedAndNeverAgain) {
  const std::string link = "tolvi://bot/b2?x=%C3%A4&q=\"\u00e4\"";
  const std::string detail = R"("tolvi://bot/b2?x=%C3%A4&q=\"ä\"")";
  struct Step {
    AppEvent event;
    std::vector<std::string> calls;
  };
  // This start's own link waits in the state from the start.
  state.links_for_page.push_back(link);
  start_program();
  const std::vector<Step> steps = {
      // A second start's link, while the page loads.
      {event::OpenUrl{"tolvi://second", "launcher_TIME9"}, {"show with launcher_TIME9"}},
      {event::PageLoaded{},
       {event_call("tolvi:open-url", detail), event_call("tolvi:open-url", R"("tolvi://second")")}},
      // A reload raises nothing again.
      {event::PageLoaded{}, {}},
      // Once loaded, a link goes to the page at once.
      {event::OpenUrl{"tolvi://third", "t"},
       {"show with t", event_call("tolvi:open-url", R"("tolvi://third")")}},
      {event::PageLoaded{}, {}},
  };
  for (const Step& step : steps) {
    shell.calls.clear();
    handle(AppLoopEvent{step.event});
    EXPECT_EQ(step.calls, shell.calls);
  }
  EXPECT_TRUE(state.links_for_page.empty());
}

TEST_F(HandleEventTest, UpdateOfferIsAnnouncedAndAnswered) {
  start_program();
  handle(AppEvent{event::UpdateChanged{offer("0.3.1", UpdatePhase::Available, true)}});
  page(R"({"type":"update_state","id":1})");
  const std::string json = R"({"version":"0.3.1","install":true,"state":"available"})";
  // Documents that start from now on know the offer too.
  EXPECT_EQ((std::vector<std::string>{event_call("tolvi:update", json),
                                      R"(prepare {"update":)" + json + "}", reply_call("1", json)}),
            shell.calls);
}

TEST_F(HandleEventTest, UpdateRequestsFollowTheOfferState) {
  // No offer: nothing.
  page(R"({"type":"update"})");
  EXPECT_TRUE(shell.calls.empty());

  // Not installable: the download page, every time, state unchanged.
  handle(AppEvent{event::UpdateChanged{offer("0.3.1", UpdatePhase::Available, false)}});
  shell.calls.clear();
  page(R"({"type":"update"})");
  page(R"({"type":"update"})");
  EXPECT_EQ((std::vector<std::string>{"download page", "download page"}), shell.calls);
  EXPECT_EQ(UpdatePhase::Available, state.pending_update->phase);

  // Installable: one installer for two requests.
  handle(AppEvent{event::UpdateChanged{offer("0.3.2", UpdatePhase::Available, true)}});
  shell.calls.clear();
  page(R"({"type":"update"})");
  page(R"({"type":"update"})");
  const std::string installing = R"({"version":"0.3.2","install":true,"state":"installing"})";
  EXPECT_EQ(
      (std::vector<std::string>{event_call("tolvi:update", installing),
                                R"(prepare {"update":)" + installing + "}", "installer 0.3.2"}),
      shell.calls);
  ASSERT_EQ(1u, shell.installers.size());
  EXPECT_EQ(UpdatePhase::Installing, shell.installers[0].phase);

  // While installing an offer from the checker is dropped silently.
  shell.calls.clear();
  handle(AppEvent{event::UpdateChanged{offer("0.3.2", UpdatePhase::Available, true)}});
  EXPECT_TRUE(shell.calls.empty());
  EXPECT_EQ(UpdatePhase::Installing, state.pending_update->phase);

  // A failure replaces it and is told; a new request installs again.
  handle(AppEvent{event::UpdateChanged{offer("0.3.2", UpdatePhase::Failed, true)}});
  page(R"({"type":"update"})");
  const std::string failed = R"({"version":"0.3.2","install":true,"state":"failed"})";
  EXPECT_EQ((std::vector<std::string>{
                event_call("tolvi:update", failed), R"(prepare {"update":)" + failed + "}",
                event_call("tolvi:update", installing), R"(prepare {"update":)" + installing + "}",
                "installer 0.3.2"}),
            shell.calls);
}

std::string state_message(std::string bots, std::uint32_t badge, bool notifications, bool tray,
                          bool show_badge) {
  auto flag = [](bool value) { return value ? "true" : "false"; };
  return R"({"type":"state","bots":)" + bots + R"(,"badge":)" + std::to_string(badge) +
         R"(,"notifications":)" + flag(notifications) + R"(,"tray":)" + flag(tray) +
         R"(,"show_badge":)" + flag(show_badge) + "}";
}

const std::string ADA =
    R"([{"id":"a","name":"Ada","color":"#ff0000","unread":true,"running":false}])";

TEST_F(HandleEventTest, StateMessagesDriveTheTrayThenTheBadge) {
  handle(loop::Started{});
  struct Step {
    std::string message;
    std::vector<std::string> calls;
  };
  const Step steps[] = {
      {state_message("[]", 0, true, true, true), {"badge 0"}},
      {state_message(ADA, 5, true, true, true),
       {"tray menu open,-,bot:a,-,notifications[x],settings,-,quit", "tray label 5", "badge 5"}},
      {state_message(ADA, 5, true, true, true), {"badge 5"}},
      {state_message(ADA, 5, true, true, false), {"badge 0"}},
      {state_message(ADA, 5, true, false, false), {"tray removed", "badge 0"}},
      {state_message(ADA, 5, true, false, true), {"badge 5"}},
      {state_message(ADA, 4294967295u, false, true, true),
       {"create tray open,-,bot:a,-,notifications[ ],settings,-,quit label 4294967295",
        "badge 4294967295"}},
      {state_message("[]", 0, false, true, true),
       {"tray menu open,-,quit", "tray label ", "badge 0"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.message);
    shell.calls.clear();
    page(step.message);
    EXPECT_EQ(step.calls, shell.calls);
  }
}

TEST_F(HandleEventTest, FirstEmptyStateWithNotificationsOffRebuildsTheMenu) {
  handle(loop::Started{});
  shell.calls.clear();
  page(state_message("[]", 0, false, true, true));
  EXPECT_EQ((std::vector<std::string>{"tray menu open,-,quit", "tray label ", "badge 0"}),
            shell.calls);
}

TEST_F(HandleEventTest, ToggledNotificationsAreResetByTheNextPageState) {
  handle(loop::Started{});
  page(state_message(ADA, 1, true, true, true));
  menu("notifications");
  EXPECT_FALSE(state.tray_state.are_notifications_on);
  shell.calls.clear();
  page(state_message(ADA, 1, true, true, true));
  EXPECT_EQ((std::vector<std::string>{"tray menu open,-,bot:a,-,notifications[x],settings,-,quit",
                                      "tray label 1", "badge 1"}),
            shell.calls);
}

TEST_F(HandleEventTest, FailedTrayCreationIsRetriedByTheNextState) {
  shell.has_tray_support = false;
  handle(loop::Started{});
  EXPECT_FALSE(shell.facts.has_tray);
  shell.has_tray_support = true;
  shell.calls.clear();
  page(state_message("[]", 0, true, true, true));
  EXPECT_EQ((std::vector<std::string>{"create tray open,-,quit label ", "badge 0"}), shell.calls);
  EXPECT_TRUE(shell.facts.has_tray);
}

TEST_F(HandleEventTest, UndecodableStateKeepsTheStoredState) {
  page(state_message(ADA, 2, true, true, true));
  const TrayState before = state.tray_state;
  shell.calls.clear();
  page(
      R"({"type":"state","bots":[{"id":"a","name":"A","color":"","unread":2,"running":false}],"badge":0,"notifications":true,"tray":true,"show_badge":true})");
  EXPECT_EQ(before, state.tray_state);
  EXPECT_TRUE(shell.calls.empty());
}

TEST(StartStep, OnlyThePagesCallsAndASignalGoAheadOfTheStart) {
  struct Case {
    const char* name;
    AppLoopEvent event;
    StartStep before_start;
  };
  const Case cases[] = {
      {"the start", loop::Started{}, StartStep::Due},
      {"a page message", AppEvent{event::PageMessage{R"({"type":"quit"})"}}, StartStep::Deferred},
      {"an answer to the page", AppEvent{event::Reply{1, "granted"}}, StartStep::Deferred},
      {"a termination signal", loop::TerminationRequested{}, StartStep::Deferred},
      {"the microphone in use", AppEvent{event::MicrophoneChanged{true}}, StartStep::Deferred},
      {"the page has loaded", AppEvent{event::PageLoaded{}}, StartStep::Deferred},
      {"a document starts loading", AppEvent{event::PageLoadStarted{}}, StartStep::Deferred},
      {"the answer prepared for new documents",
       AppEvent{event::Reply{.id = 0, .answer = "granted", .is_for_new_documents = true}},
       StartStep::Deferred},
      {"a link from a second start", AppEvent{event::OpenUrl{"tolvi://x", ""}}, StartStep::Due},
      {"a second start", AppEvent{event::ShowWindow{""}}, StartStep::Due},
      {"a notification's click", AppEvent{event::OpenBot{"a"}}, StartStep::Due},
      {"a close request", AppEvent{event::CloseRequested{}}, StartStep::Due},
      {"a tray command", AppEvent{event::MenuCommand{"open"}}, StartStep::Due},
      {"a download's progress", AppEvent{event::DownloadProgress{0.5, true}}, StartStep::Due},
      {"an update offer", AppEvent{event::UpdateChanged{}}, StartStep::Due},
      {"the tick", loop::TickDue{}, StartStep::Due},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.before_start, start_step(c.event, false));
    EXPECT_EQ(StartStep::Done, start_step(c.event, true));
    // The start goes first, as an event of its own, only where it is due.
    const bool brings_start =
        c.before_start == StartStep::Due && !std::holds_alternative<loop::Started>(c.event);
    EXPECT_EQ(brings_start ? 2u : 1u, events_to_handle(c.event, false).size());
    EXPECT_EQ(1u, events_to_handle(c.event, true).size());
  }
}

TEST_F(HandleEventTest, ACloseBeforeTheStartFindsTheTrayTheStartMadeAndHides) {
  shell.facts.has_tray_host = true;
  handle(AppEvent{event::CloseRequested{}});
  EXPECT_EQ((std::vector<std::string>{"create tray open,-,quit label ", "checker", "hide"}),
            shell.calls);
  EXPECT_FALSE(control.is_ending());
}

TEST_F(HandleEventTest, ThePagesFirstCallsAreAnsweredBeforeTheStartWhichShowsTheLatestReport) {
  page(R"({"type":"update_state","id":1})");
  page(R"({"type":"permission","id":2})");
  page(R"({"type":"notify","title":"T","body":"B","bot":"a"})");
  page(state_message(ADA, 3, true, true, true));
  page(state_message(ADA, 4, false, true, true));
  // Answered at once, with what is known; the report is only kept.
  EXPECT_EQ((std::vector<std::string>{reply_call("1", "null"), "permission 2", "notify T|B|a"}),
            shell.calls);
  EXPECT_FALSE(state.is_started);

  shell.calls.clear();
  handle(loop::Started{});
  EXPECT_EQ((std::vector<std::string>{
                "create tray open,-,bot:a,-,notifications[ ],settings,-,quit label 4", "badge 4",
                "checker"}),
            shell.calls);
  // Once: a second start signal does nothing.
  shell.calls.clear();
  handle(loop::Started{});
  EXPECT_TRUE(shell.calls.empty());
}

TEST_F(HandleEventTest, DocumentsToComeFindTheServicesLatestAnswerAndTheOffer) {
  // The first document is on its way as the program is built: the service
  // is asked for it at once.
  for (const Effect& effect : launch_effects()) shell.calls.push_back(describe(effect));
  EXPECT_EQ((std::vector<std::string>{"permission for new documents"}), shell.calls);
  EXPECT_EQ(R"({"update":null})", prepared_answers_json(state));

  struct Step {
    const char* name;
    AppEvent event;
    std::int64_t wall_clock_ms;
    std::vector<std::string> calls;
  };
  const std::string available = R"({"version":"0.3.1","install":true,"state":"available"})";
  const Step steps[] = {
      {"the service answers for new documents",
       event::Reply{.id = 0, .answer = "granted", .is_for_new_documents = true},
       1797580000123,
       {R"(prepare {"update":null,"permission":"granted","checkedAt":1797580000123})"}},
      {"a document starts loading: the service is asked again for it",
       event::PageLoadStarted{},
       1797580005000,
       {"permission for new documents"}},
      {"the answer replaces the last one, with its own time",
       event::Reply{.id = 0, .answer = "unsupported", .is_for_new_documents = true},
       1797580005004,
       {R"(prepare {"update":null,"permission":"unsupported","checkedAt":1797580005004})"}},
      {"the page's own request is answered to the page and prepares nothing",
       event::Reply{.id = 7, .answer = "granted", .document = 3},
       1797580006000,
       {reply_call("7", R"("granted")")}},
      {"an offer reaches the page and the documents to come",
       event::UpdateChanged{offer("0.3.1", UpdatePhase::Available, true)},
       1797580007000,
       {event_call("tolvi:update", available),
        R"(prepare {"update":)" + available +
            R"(,"permission":"unsupported","checkedAt":1797580005004})"}},
  };
  start_program();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    shell.calls.clear();
    shell.facts.wall_clock_ms = step.wall_clock_ms;
    handle(step.event);
    EXPECT_EQ(step.calls, shell.calls);
  }
}

TEST_F(HandleEventTest, AReportBeforeTheStartDecidesWhetherTheStartMakesATray) {
  page(state_message("[]", 0, true, false, true));
  handle(loop::Started{});
  EXPECT_EQ((std::vector<std::string>{"checker"}), shell.calls);
  EXPECT_FALSE(shell.facts.has_tray);
}

TEST_F(HandleEventTest, AnEventThatNeedsTheStartBringsItFirst) {
  page(state_message(ADA, 0, true, true, true));
  handle(AppEvent{event::ShowWindow{"t_TIME1"}});
  EXPECT_EQ((std::vector<std::string>{
                "create tray open,-,bot:a,-,notifications[x],settings,-,quit label ", "checker",
                "show with t_TIME1"}),
            shell.calls);
  shell.calls.clear();
  // The loop's own start, when it comes later, finds it done.
  handle(loop::Started{});
  EXPECT_TRUE(shell.calls.empty());
}

}  // namespace
}  // namespace tolvi
