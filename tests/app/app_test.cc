#include "app/app.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/effect_printing.h"
#include "page/page_calls.h"

namespace tolvi {
namespace {

using namespace std::chrono_literals;

/// The platform as handle_event sees it: the facts it is given, brought up
/// to date by the effects it returned as the platform would (a tray that is
/// made where the desktop has tray support, a window that shows or hides),
/// and what it was asked to do, in order. What the real platform reports of
/// an effect (no tray icon, the start at login's state) comes back as the
/// event it posts, handled after the one that asked.
class RecordingPlatform {
 public:
  // Grows over all handled events, including those the recorder posts itself, until a test clears
  // it. An expectation therefore covers everything since the last clear.
  Effects effects;
  // Starts as a shown window with no tray and no tray host. The handler's effects change the first
  // two, but a tray host is present only if a test sets it.
  Facts facts{.is_window_visible = true, .has_tray = false, .has_tray_host = false};
  // Read only at the moment a ShowTray is applied. Changing it later neither removes a tray that
  // was made nor makes one that failed.
  bool has_tray_support = true;
  bool is_start_at_login_on = false;

  void set_visible(bool is_visible) { facts.is_window_visible = is_visible; }

  /// As the running program does: each of events_to_handle in turn, then
  /// the events the effects brought.
  void handle(const AppLoopEvent& event, AppState& state, LoopControl& control,
              Clock::time_point now) {
    // Answers wait here until the event and any start that goes before it are both handled, so a
    // report never slips in between those two.
    std::vector<AppEvent> reported;
    // Before the start this can be two events. The first one's effects are applied to the facts
    // before the second is handled, so a close that brings the start already sees the tray.
    for (const AppLoopEvent& next : events_to_handle(event, state.is_started)) {
      handle_one(next, state, control, now, reported);
      // An ending loop handles nothing more: the remaining events and the collected reports are
      // dropped.
      if (control.is_ending()) return;
    }
    for (const AppEvent& next : reported) {
      // Goes through the full path again rather than handle_one, so a report may bring further
      // effects and reports of its own. The recursion stops when an event reports nothing.
      handle(next, state, control, now);
      if (control.is_ending()) return;
    }
  }

 private:
  void handle_one(const AppLoopEvent& event, AppState& state, LoopControl& control,
                  Clock::time_point now, std::vector<AppEvent>& reported) {
    // The whole list of effects is decided before the first one is applied, so the handler sees
    // the facts as they were before this event.
    for (Effect& effect : handle_event(event, state, facts, control, now)) {
      if (std::holds_alternative<effect::ShowTray>(effect)) {
        facts.has_tray = has_tray_support;
        // A ShowTray that fails is still recorded as an effect. Only the facts and the posted
        // event tell that no icon came of it.
        if (!has_tray_support) reported.push_back(event::TrayUnavailable{});
      } else if (std::holds_alternative<effect::RemoveTray>(effect)) {
        facts.has_tray = false;
      } else if (std::holds_alternative<effect::ShowWindow>(effect)) {
        facts.is_window_visible = true;
      } else if (std::holds_alternative<effect::HideWindow>(effect)) {
        facts.is_window_visible = false;
      } else if (const auto* check = std::get_if<effect::CheckStartAtLogin>(&effect)) {
        // Carries the asking document and request id back, since the handler needs both to address
        // its reply.
        reported.push_back(
            event::StartAtLoginAnswered{check->document, check->id, is_start_at_login_on});
      } else if (const auto* set = std::get_if<effect::SetStartAtLogin>(&effect)) {
        // The switch outlives the request, so a later query is answered with the last value set.
        is_start_at_login_on = set->on;
        reported.push_back(event::StartAtLoginAnswered{set->document, set->id, set->on});
      }
      // Must come last: the branches above read the effect through pointers into it, and the move
      // empties its strings.
      effects.push_back(std::move(effect));
    }
  }
};

effect::ShowWindow show(std::string activation_token = "") { return {std::move(activation_token)}; }

// The detail is JSON text and not a plain string, so a string detail brings its own quotes: bot 42
// is passed as "42" with the quotes included.
effect::RaisePageEvent page_event(std::string name, std::string json_detail) {
  return {std::move(name), std::move(json_detail)};
}

// The value is JSON text, as in page_event. Document 0 is what a page message carries when the
// test names no document.
effect::ReplyToPage reply(std::uint64_t id, std::string json_value, DocumentId document = 0) {
  return {document, id, std::move(json_value)};
}

effect::PrepareAnswers prepare(std::string answers_json) { return {std::move(answers_json)}; }

// The same bot that the ADA message text decodes to, so that expectations can be compared with
// reported states. Only the unread flag can vary.
TrayBot ada(bool unread = true) { return {"a", "Ada", "#ff0000", unread, false}; }

/// The tray made for `bots` with the notifications switch and label given.
effect::ShowTray tray(std::vector<TrayBot> bots, bool are_notifications_on, std::string label) {
  // Builds the expected menu with the program's own builder. These tests thus prove which bots and
  // switch state went into a menu, not what its entries look like.
  return {build_tray_menu(bots, are_notifications_on), std::move(label)};
}

effect::SetTrayMenu tray_menu(std::vector<TrayBot> bots, bool are_notifications_on) {
  return {build_tray_menu(bots, are_notifications_on)};
}

// The download address and the third field are fixed. They show up in the StartInstaller effect
// but not in the JSON the page gets, which has only version, install and state.
UpdateStatus offer(std::string version, UpdatePhase phase, bool install) {
  return {std::move(version), "https://dl.test/t.tar.gz", "ab12", phase, install};
}

class HandleEventTest : public testing::Test {
 protected:
  // A fixed point well past the clock's zero, so deadlines are exact numbers and no test waits for
  // real time. It is declared before the state because the state is initialised from it.
  const Clock::time_point start = Clock::time_point{} + 1000s;
  RecordingPlatform shell;
  AppState state = initial_app_state(start);
  LoopControl control;

  void handle(const AppLoopEvent& event, Clock::time_point now) {
    // Reset for each call, so an ending or a deadline seen afterwards was set by this event or the
    // reports it caused, not left over from an earlier one.
    control = LoopControl{};
    shell.handle(event, state, control, now);
  }
  // One second in, which is before the first tick deadline at 15 seconds.
  void handle(const AppLoopEvent& event) { handle(event, start + 1s); }
  /// The program's own start has come, as it has for most of a run.
  void start_program() {
    handle(loop::Started{});
    // Drops the tray and update checker effects of the start. The facts keep their result, so with
    // tray support on there is a tray from here on.
    shell.effects.clear();
  }
  void page(std::string text) { handle(AppEvent{event::PageMessage{std::move(text)}}); }
  void menu(std::string id) { handle(AppEvent{event::MenuCommand{std::move(id)}}); }
};

// A state that has seen no report equals a default TrayState. Later tests rely on this when they
// expect a first report with the same values to change nothing in the tray.
TEST_F(HandleEventTest, InitialStateHasEveryFlagOnAndFirstTickOneIntervalAway) {
  EXPECT_EQ(start + 15s, state.tick_deadline);
  EXPECT_EQ(TrayState{}, state.tray_state);
  EXPECT_TRUE(state.tray_state.are_notifications_on);
  EXPECT_TRUE(state.tray_state.wants_tray);
  EXPECT_TRUE(state.tray_state.shows_badge);
  EXPECT_FALSE(state.pending_update.has_value());
  EXPECT_TRUE(state.links_for_page.empty());
}

TEST_F(HandleEventTest, EveryCallWaitsForTheTickDeadline) {
  handle(loop::Started{});
  EXPECT_EQ((Effects{tray({}, true, ""), effect::StartUpdateChecker{}}), shell.effects);
  EXPECT_EQ(LoopControl::Mode::WaitUntil, control.mode);
  EXPECT_EQ(start + 15s, control.deadline);
  // An unknown command has no effect of its own, yet must still set the deadline: the control was
  // reset before the call, so a handler that left it alone would show here.
  menu("no such item");
  EXPECT_EQ(start + 15s, control.deadline);
}

// Ids match exactly and with case, so "Open" and a bare "bot" do nothing. Only the first "bot:" is
// cut off, so "bot:bot:x" opens "bot:x", and "bot:" alone opens the empty id. Quotes, backslashes
// and line breaks in an id must arrive escaped as JSON.
TEST_F(HandleEventTest, MenuCommandTable) {
  start_program();
  struct Case {
    std::string id;
    bool is_visible_before;
    Effects effects;
  };
  const Case cases[] = {
      {"open", false, {show()}},
      {"settings", true, {show(), page_event("tolvi:open-settings", "null")}},
      {"bot:42", false, {show(), page_event("tolvi:open-bot", R"("42")")}},
      {"bot:", true, {show(), page_event("tolvi:open-bot", R"("")")}},
      {"bot:\"\\\n", true, {show(), page_event("tolvi:open-bot", R"("\"\\\n")")}},
      {"bot:bot:x", true, {show(), page_event("tolvi:open-bot", R"("bot:x")")}},
      {"Open", true, {}},
      {"bot", true, {}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    shell.effects.clear();
    // Needed for each row, because the recorder makes the window visible when a row before it
    // showed it. The show effect is expected even for a window that is already visible.
    shell.set_visible(c.is_visible_before);
    menu(c.id);
    EXPECT_EQ(c.effects, shell.effects);
    EXPECT_FALSE(control.is_ending());
  }
}

// The token must travel unchanged into the ShowWindow effect. Without one the window is still
// shown, with an empty token, and a command that shows nothing produces no ShowWindow at all.
TEST_F(HandleEventTest, AnActivationTokenGoesToTheWindowItShows) {
  start_program();
  struct Case {
    const char* name;
    AppEvent event;
    Effects effects;
  };
  const Case cases[] = {
      {"a second start's open", event::ShowWindow{"s_TIME7"}, {show("s_TIME7")}},
      {"a second start without a token", event::ShowWindow{""}, {show()}},
      {"a notification's click",
       event::OpenBot{"ada", "n_TIME8"},
       {show("n_TIME8"), page_event("tolvi:open-bot", R"("ada")")}},
      {"a click without a token",
       event::OpenBot{"ada", ""},
       {show(), page_event("tolvi:open-bot", R"("ada")")}},
      {"the tray's settings, without a token",
       event::MenuCommand{"settings"},
       {show(), page_event("tolvi:open-settings", "null")}},
      {"a command that shows nothing",
       event::MenuCommand{"notifications"},
       {page_event("tolvi:notifications", "false")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.effects.clear();
    shell.set_visible(false);
    // The notifications command flips this flag, so it is set back to make the expected "false"
    // independent of the order of the rows.
    state.tray_state.are_notifications_on = true;
    handle(c.event);
    EXPECT_EQ(c.effects, shell.effects);
  }
}

// These events pass their data through to a single effect each. A failed download has an empty
// path but is still announced.
TEST_F(HandleEventTest, DownloadsReachTheLauncherTheNotificationsAndTheFileManager) {
  start_program();
  struct Case {
    const char* name;
    AppEvent event;
    Effects effects;
  };
  const Case cases[] = {
      {"progress",
       event::DownloadProgress{0.25, true},
       {effect::ShowLauncherProgress{{0.25, true}}}},
      {"no download left",
       event::DownloadProgress{0.0, false},
       {effect::ShowLauncherProgress{{0.0, false}}}},
      {"saved",
       event::DownloadEnded{"a (1).pdf", "/d/a (1).pdf", true},
       {effect::ShowDownloadNotice{{"a (1).pdf", "/d/a (1).pdf", true}}}},
      {"failed",
       event::DownloadEnded{"a.pdf", "", false},
       {effect::ShowDownloadNotice{{"a.pdf", "", false}}}},
      {"a click on a saved one",
       event::ShowDownload{"/d/a.pdf", "n_TIME3"},
       {effect::ShowInFileManager{"/d/a.pdf", "n_TIME3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell.effects.clear();
    shell.set_visible(false);
    handle(c.event);
    // None of them shows the window or tells the page.
    EXPECT_EQ(c.effects, shell.effects);
    EXPECT_FALSE(control.is_ending());
  }
}

// Each click flips the stored flag first and sends the new value: from on, two clicks send "false"
// and then "true". The click itself sends no new tray menu.
TEST_F(HandleEventTest, NotificationsToggleFlipsTheFlagAndTellsThePage) {
  start_program();
  menu("notifications");
  menu("notifications");
  EXPECT_EQ((Effects{page_event("tolvi:notifications", "false"),
                     page_event("tolvi:notifications", "true")}),
            shell.effects);
  EXPECT_TRUE(state.tray_state.are_notifications_on);
  menu("notifications");
  EXPECT_FALSE(state.tray_state.are_notifications_on);
}

// The page may send its call as an object or as an array, and both quit. Rows run on one state, so
// the first row, a menu command, also brings the start; the quit comes after it.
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

// Hiding needs both an icon and a host to display it. If either is missing, the user would have no
// tray entry to bring the window back, so the close ends the program with status 0.
TEST_F(HandleEventTest, CloseHidesOnlyWithATrayIconAndAHost) {
  struct Case {
    const char* name;
    bool has_tray_support;
    bool has_tray_host;
    Effects effects;
    bool quits;
  };
  const Case cases[] = {
      {"tray and host", true, true, {effect::HideWindow{}}, false},
      {"tray without host", true, false, {}, true},
      {"no tray icon", false, true, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new platform and state for each row, since a tray made in one row would otherwise still be
    // there in the next.
    RecordingPlatform platform;
    AppState fresh = initial_app_state(start);
    platform.has_tray_support = c.has_tray_support;
    platform.facts.has_tray_host = c.has_tray_host;
    LoopControl result;
    // The start makes the tray or fails to. The failure is reported while the window is visible,
    // so it adds no show, and the close below is judged by the facts this leaves.
    platform.handle(loop::Started{}, fresh, result, start);
    platform.effects.clear();
    platform.handle(AppEvent{event::CloseRequested{}}, fresh, result, start);
    EXPECT_EQ(c.effects, platform.effects);
    EXPECT_EQ(c.quits, result.is_ending());
    if (c.quits) {
      EXPECT_EQ(0, result.exit_status);
    }
  }
}

// The host is still running here. What makes the close quit is the RemoveTray effect, which took
// the icon out of the facts when the page's report was handled.
TEST_F(HandleEventTest, CloseQuitsAfterThePageTurnedTheTrayOff) {
  shell.facts.has_tray_host = true;
  handle(loop::Started{});
  page(
      R"({"type":"state","bots":[],"badge":0,"notifications":true,"tray":false,"show_badge":true})");
  shell.effects.clear();
  handle(AppEvent{event::CloseRequested{}});
  EXPECT_TRUE(control.is_ending());
  EXPECT_TRUE(shell.effects.empty());
}

TEST_F(HandleEventTest, TheTrayTooltipTellsWhileThePageRecords) {
  const std::string tray_off =
      R"({"type":"state","bots":[],"badge":0,"notifications":true,"tray":false,"show_badge":true})";
  const std::string tray_on =
      R"({"type":"state","bots":[],"badge":0,"notifications":true,"tray":true,"show_badge":true})";
  // This event does not bring the start with it, so the use of the microphone is only remembered
  // in the state.
  handle(AppEvent{event::MicrophoneChanged{true}});
  // Before the start there is no tray to tell; the one made then tells at once.
  EXPECT_EQ(Effects{}, shell.effects);
  handle(loop::Started{});
  EXPECT_EQ((Effects{tray({}, true, ""), effect::SetTrayTooltip{"Mikrofon aktiv"},
                     effect::StartUpdateChecker{}}),
            shell.effects);
  // The steps form one sequence. The microphone goes on again while there is no tray, which sends
  // nothing, and the remembered value is what the tray gets when it returns in the last step. The
  // tooltip has to follow the ShowTray, as there is no icon to set it on before.
  struct Step {
    const char* name;
    std::function<void()> act;
    Effects effects;
  };
  const Step steps[] = {
      {"stops",
       [&] { handle(AppEvent{event::MicrophoneChanged{false}}); },
       {effect::SetTrayTooltip{""}}},
      {"starts",
       [&] { handle(AppEvent{event::MicrophoneChanged{true}}); },
       {effect::SetTrayTooltip{"Mikrofon aktiv"}}},
      {"tray off", [&] { page(tray_off); }, {effect::RemoveTray{}, effect::PublishBadge{0}}},
      {"stops without tray", [&] { handle(AppEvent{event::MicrophoneChanged{false}}); }, {}},
      {"starts without tray", [&] { handle(AppEvent{event::MicrophoneChanged{true}}); }, {}},
      {"tray back",
       [&] { page(tray_on); },
       {tray({}, true, ""), effect::SetTrayTooltip{"Mikrofon aktiv"}, effect::PublishBadge{0}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    shell.effects.clear();
    step.act();
    EXPECT_EQ(step.effects, shell.effects);
  }
}

// Once the tray is removed, a hidden window would have no icon to bring it back. The show comes
// right after the removal and before the badge, and carries no activation token.
TEST_F(HandleEventTest, AHiddenWindowIsShownWhenThePageTurnsTheTrayOff) {
  const std::string tray_off =
      R"({"type":"state","bots":[],"badge":0,"notifications":true,"tray":false,"show_badge":true})";
  for (const bool is_visible : {false, true}) {
    SCOPED_TRACE(is_visible ? "shown" : "hidden");
    // Both rounds need a started program with a tray, so the state and the tray fact go back
    // together. A state that stayed started would make the second start do nothing.
    state = initial_app_state(start);
    shell.facts.has_tray = false;
    handle(loop::Started{});
    shell.set_visible(is_visible);
    shell.effects.clear();
    page(tray_off);
    Effects expected = {effect::RemoveTray{}};
    if (!is_visible) expected.push_back(show());
    expected.push_back(effect::PublishBadge{0});
    EXPECT_EQ(expected, shell.effects);
  }
}

TEST_F(HandleEventTest, TickReachesThePageOnlyWhileHidden) {
  start_program();
  // With the window visible the tick sends nothing but still moves the deadline on, from 15 to 30
  // seconds. Otherwise the loop would wait for a time already past.
  handle(loop::TickDue{}, start + 15s);
  EXPECT_TRUE(shell.effects.empty());
  EXPECT_EQ(start + 30s, state.tick_deadline);
  EXPECT_EQ(start + 30s, control.deadline);

  shell.set_visible(false);
  // A late tick is measured from its handling, not made up for.
  handle(loop::TickDue{}, start + 47s);
  // The tick was due at 30 seconds and handled at 47, so there is one event for the page and not
  // two, and the next is due at 47 + 15 = 62.
  EXPECT_EQ((Effects{page_event("tolvi:tick", "null")}), shell.effects);
  EXPECT_EQ(start + 62s, control.deadline);
}

TEST_F(HandleEventTest, PageMessagesReachTheirHandlers) {
  // Started where the tray could not be made yet: the report makes it.
  shell.has_tray_support = false;
  // The failed tray is reported back, but the window is visible, so no show follows. The program
  // is now started and wants a tray it does not have.
  start_program();
  shell.has_tray_support = true;
  page(R"({"type":"permission","id":3})");
  page(R"({"type":"request_permission","id":4})");
  page(R"({"type":"notify","title":"T","body":"B","bot":"x"})");
  page(
      R"({"type":"state","bots":[],"badge":9,"notifications":true,"tray":true,"show_badge":true})");
  // The largest 64-bit id must come back digit for digit, which it would not if it passed through
  // a floating-point number. With no offer known the answer is null.
  page(R"({"type":"update_state","id":18446744073709551615})");
  EXPECT_EQ((Effects{effect::CheckPermission{{3, 0}}, effect::CheckPermission{{4, 0}},
                     effect::ShowNotification{{"T", "B", "x"}}, tray({}, true, "9"),
                     effect::PublishBadge{9}, reply(18446744073709551615u, "null")}),
            shell.effects);
  EXPECT_FALSE(control.is_ending());
}

// A wrong type for the id, a fraction, text that is no JSON and valid JSON followed by more text
// are all refused whole. The last one would quit the program if its valid beginning were accepted.
TEST_F(HandleEventTest, UndecodableMessagesAreDroppedWithoutAnswer) {
  page(R"({"type":"update_state","id":"7"})");
  page(R"({"type":"permission","id":1.5})");
  page("not json");
  page(R"({"type":"quit"}x)");
  EXPECT_TRUE(shell.effects.empty());
  EXPECT_FALSE(control.is_ending());
}

// The worker's answer is a bare word and becomes a JSON string on its way to the page. A bot id
// with a quote in it is escaped in the same way.
TEST_F(HandleEventTest, WorkerAnswersReachThePage) {
  start_program();
  handle(AppEvent{event::Reply{7, "granted"}});
  handle(AppEvent{event::OpenBot{"a\"b"}});
  EXPECT_EQ((Effects{reply(7, R"("granted")"), show(), page_event("tolvi:open-bot", R"("a\"b")")}),
            shell.effects);
}

// Both documents use request id 1, so an id identifies a request only together with its document.
// Neither requests nor replies bring the start, so no tray effects appear among the expected ones.
TEST_F(HandleEventTest, AnswersGoToTheDocumentThatAsked) {
  handle(AppEvent{event::PageMessage{R"({"type":"update_state","id":1})", 5}});
  handle(AppEvent{event::PageMessage{R"({"type":"permission","id":1})", 6}});
  handle(AppEvent{event::Reply{1, "granted", 6}});
  EXPECT_EQ(
      (Effects{reply(1, "null", 5), effect::CheckPermission{{1, 6}}, reply(1, R"("granted")", 6)}),
      shell.effects);
}

TEST_F(HandleEventTest, StartAtLoginRequestsAreAnsweredInTheDocumentThatAsked) {
  handle(AppEvent{event::PageMessage{R"({"type":"start_at_login","id":1})", 5}});
  handle(AppEvent{event::PageMessage{R"({"type":"set_start_at_login","on":true,"id":2})", 5}});
  handle(AppEvent{event::PageMessage{R"({"type":"set_start_at_login","on":false,"id":1})", 6}});
  // A switch value that is not a boolean drops the request, so id 3 gets neither an effect nor a
  // reply.
  handle(AppEvent{event::PageMessage{R"({"type":"set_start_at_login","on":"yes","id":3})", 6}});
  // The platform's answer comes back as an event, and the reply goes to the
  // document that asked.
  EXPECT_EQ((Effects{effect::CheckStartAtLogin{5, 1}, reply(1, "false", 5),
                     effect::SetStartAtLogin{5, 2, true}, reply(2, "true", 5),
                     effect::SetStartAtLogin{6, 1, false}, reply(1, "false", 6)}),
            shell.effects);
}

TEST_F(HandleEventTest, LinksReachThePageOnceItHasLoadedAndNeverAgain) {
  // Mixes percent escapes, a raw quote and a non-ASCII letter. The page must get the link as it
  // was given: escapes are not decoded, and only the quote is escaped for JSON.
  const std::string link = "tolvi://bot/b2?x=%C3%A4&q=\"\u00e4\"";
  const std::string detail = R"("tolvi://bot/b2?x=%C3%A4&q=\"ä\"")";
  struct Step {
    AppEvent event;
    Effects effects;
  };
  // This start's own link waits in the state from the start.
  state = initial_app_state(start, link);
  start_program();
  // The window is shown as soon as a second start's link arrives, but the link itself waits for
  // the page. On the first load the waiting links go out in the order they came, this start's own
  // link first.
  const std::vector<Step> steps = {
      // A second start's link, while the page loads.
      {event::OpenUrl{"tolvi://second", "launcher_TIME9"}, {show("launcher_TIME9")}},
      {event::PageLoaded{},
       {page_event("tolvi:open-url", detail), page_event("tolvi:open-url", R"("tolvi://second")")}},
      // A reload raises nothing again.
      {event::PageLoaded{}, {}},
      // Once loaded, a link goes to the page at once.
      {event::OpenUrl{"tolvi://third", "t"},
       {show("t"), page_event("tolvi:open-url", R"("tolvi://third")")}},
      {event::PageLoaded{}, {}},
  };
  for (const Step& step : steps) {
    shell.effects.clear();
    handle(AppLoopEvent{step.event});
    EXPECT_EQ(step.effects, shell.effects);
  }
  EXPECT_TRUE(state.links_for_page.empty());
}

// One offer has two receivers: the open page is told by an event, and the answers for documents
// yet to load are prepared anew. The same JSON also answers a direct question.
TEST_F(HandleEventTest, UpdateOfferIsAnnouncedAndAnswered) {
  start_program();
  handle(AppEvent{event::UpdateChanged{offer("0.3.1", UpdatePhase::Available, true)}});
  page(R"({"type":"update_state","id":1})");
  const std::string json = R"({"version":"0.3.1","install":true,"state":"available"})";
  // Documents that start from now on know the offer too.
  EXPECT_EQ((Effects{page_event("tolvi:update", json), prepare(R"({"update":)" + json + "}"),
                     reply(1, json)}),
            shell.effects);
}

TEST_F(HandleEventTest, UpdateRequestsFollowTheOfferState) {
  // No offer: nothing.
  page(R"({"type":"update"})");
  EXPECT_TRUE(shell.effects.empty());

  // Not installable: the download page, every time, state unchanged.
  handle(AppEvent{event::UpdateChanged{offer("0.3.1", UpdatePhase::Available, false)}});
  shell.effects.clear();
  page(R"({"type":"update"})");
  page(R"({"type":"update"})");
  EXPECT_EQ((Effects{effect::OpenDownloadPage{}, effect::OpenDownloadPage{}}), shell.effects);
  EXPECT_EQ(UpdatePhase::Available, state.pending_update->phase);

  // Installable: one installer for two requests.
  handle(AppEvent{event::UpdateChanged{offer("0.3.2", UpdatePhase::Available, true)}});
  shell.effects.clear();
  // The first request moves the offer to Installing, and that phase makes the second one do
  // nothing. The installer effect already carries the new phase.
  page(R"({"type":"update"})");
  page(R"({"type":"update"})");
  const std::string installing = R"({"version":"0.3.2","install":true,"state":"installing"})";
  EXPECT_EQ((Effects{page_event("tolvi:update", installing),
                     effect::StartInstaller{offer("0.3.2", UpdatePhase::Installing, true)},
                     prepare(R"({"update":)" + installing + "}")}),
            shell.effects);

  // While installing an offer from the checker is dropped silently.
  shell.effects.clear();
  // Even an equal offer must not put the phase back to Available, or the next request would start
  // a second installer beside the running one.
  handle(AppEvent{event::UpdateChanged{offer("0.3.2", UpdatePhase::Available, true)}});
  EXPECT_TRUE(shell.effects.empty());
  EXPECT_EQ(UpdatePhase::Installing, state.pending_update->phase);

  // A failure replaces it and is told; a new request installs again.
  handle(AppEvent{event::UpdateChanged{offer("0.3.2", UpdatePhase::Failed, true)}});
  page(R"({"type":"update"})");
  const std::string failed = R"({"version":"0.3.2","install":true,"state":"failed"})";
  EXPECT_EQ((Effects{page_event("tolvi:update", failed), prepare(R"({"update":)" + failed + "}"),
                     page_event("tolvi:update", installing),
                     effect::StartInstaller{offer("0.3.2", UpdatePhase::Installing, true)},
                     prepare(R"({"update":)" + installing + "}")}),
            shell.effects);
}

// Builds the page's report as JSON text. The bots are inserted as they are, so the caller passes a
// complete JSON array such as "[]" or ADA.
std::string state_message(std::string bots, std::uint32_t badge, bool notifications, bool tray,
                          bool show_badge) {
  auto flag = [](bool value) { return value ? "true" : "false"; };
  return R"({"type":"state","bots":)" + bots + R"(,"badge":)" + std::to_string(badge) +
         R"(,"notifications":)" + flag(notifications) + R"(,"tray":)" + flag(tray) +
         R"(,"show_badge":)" + flag(show_badge) + "}";
}

// Decodes to the value of ada(), so the two must be changed together.
const std::string ADA =
    R"([{"id":"a","name":"Ada","color":"#ff0000","unread":true,"running":false}])";

// Each report is compared with the one before, so the order of the steps matters. New bots or a
// changed notifications switch send menu and label, an equal report sends only the badge, and the
// badge goes out last each time. With show_badge off the published number is 0 while the tray
// label stays. The largest 32-bit count must not wrap, and a count of 0 gives an empty label.
TEST_F(HandleEventTest, StateMessagesDriveTheTrayThenTheBadge) {
  handle(loop::Started{});
  struct Step {
    std::string message;
    Effects effects;
  };
  const Step steps[] = {
      {state_message("[]", 0, true, true, true), {effect::PublishBadge{0}}},
      {state_message(ADA, 5, true, true, true),
       {tray_menu({ada()}, true), effect::SetTrayLabel{"5"}, effect::PublishBadge{5}}},
      {state_message(ADA, 5, true, true, true), {effect::PublishBadge{5}}},
      {state_message(ADA, 5, true, true, false), {effect::PublishBadge{0}}},
      {state_message(ADA, 5, true, false, false), {effect::RemoveTray{}, effect::PublishBadge{0}}},
      {state_message(ADA, 5, true, false, true), {effect::PublishBadge{5}}},
      {state_message(ADA, 4294967295u, false, true, true),
       {tray({ada()}, false, "4294967295"), effect::PublishBadge{4294967295}}},
      {state_message("[]", 0, false, true, true),
       {tray_menu({}, false), effect::SetTrayLabel{""}, effect::PublishBadge{0}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.message);
    shell.effects.clear();
    page(step.message);
    EXPECT_EQ(step.effects, shell.effects);
  }
}

// The state begins with notifications on, so this first report differs in the switch alone. That
// is enough to send the menu, and the label goes with it although it stays empty.
TEST_F(HandleEventTest, FirstEmptyStateWithNotificationsOffRebuildsTheMenu) {
  handle(loop::Started{});
  shell.effects.clear();
  page(state_message("[]", 0, false, true, true));
  EXPECT_EQ((Effects{tray_menu({}, false), effect::SetTrayLabel{""}, effect::PublishBadge{0}}),
            shell.effects);
}

TEST_F(HandleEventTest, ToggledNotificationsAreResetByTheNextPageState) {
  handle(loop::Started{});
  page(state_message(ADA, 1, true, true, true));
  menu("notifications");
  EXPECT_FALSE(state.tray_state.are_notifications_on);
  shell.effects.clear();
  // The same text as the report before, yet it is not a repeat: the click changed the stored flag
  // to off, so the report differs from the state and turns the menu's switch back on.
  page(state_message(ADA, 1, true, true, true));
  EXPECT_EQ((Effects{tray_menu({ada()}, true), effect::SetTrayLabel{"1"}, effect::PublishBadge{1}}),
            shell.effects);
}

// The report equals the stored state, so a comparison of states alone would do nothing. The tray
// is made because the platform's facts say it is still missing.
TEST_F(HandleEventTest, FailedTrayCreationIsRetriedByTheNextState) {
  shell.has_tray_support = false;
  handle(loop::Started{});
  EXPECT_FALSE(shell.facts.has_tray);
  shell.has_tray_support = true;
  shell.effects.clear();
  page(state_message("[]", 0, true, true, true));
  EXPECT_EQ((Effects{tray({}, true, ""), effect::PublishBadge{0}}), shell.effects);
  EXPECT_TRUE(shell.facts.has_tray);
}

TEST_F(HandleEventTest, UndecodableStateKeepsTheStoredState) {
  page(state_message(ADA, 2, true, true, true));
  const TrayState before = state.tray_state;
  shell.effects.clear();
  // Only "unread" has a wrong type, a number instead of a boolean. The valid fields beside it,
  // such as badge 0, must not be taken over either.
  page(
      R"({"type":"state","bots":[{"id":"a","name":"A","color":"","unread":2,"running":false}],"badge":0,"notifications":true,"tray":true,"show_badge":true})");
  EXPECT_EQ(before, state.tray_state);
  EXPECT_TRUE(shell.effects.empty());
}

// Deferred means the event is handled now and leaves the start for later; Due means the start has
// to be handled before it. A new event kind that the page may depend on while it loads belongs
// with the first group, one that needs the tray with the second.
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
      {"no tray icon could be made", AppEvent{event::TrayUnavailable{}}, StartStep::Due},
      {"the start at login's state for the page", AppEvent{event::StartAtLoginAnswered{1, 2, true}},
       StartStep::Deferred},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.before_start, start_step(c.event, false));
    // After the start the kind of event no longer matters, and no second start is put in front of
    // it.
    EXPECT_EQ(StartStep::Done, start_step(c.event, true));
    // The start goes first, as an event of its own, only where it is due.
    const bool brings_start =
        c.before_start == StartStep::Due && !std::holds_alternative<loop::Started>(c.event);
    // A tray command before the start gives two events, the start and the command. The start
    // signal is Due as well but gives one, since it must not be doubled.
    EXPECT_EQ(brings_start ? 2u : 1u, events_to_handle(c.event, false).size());
    EXPECT_EQ(1u, events_to_handle(c.event, true).size());
  }
}

// Depends on the start's effects being applied before the close is judged. If both were decided on
// the same facts there would be no tray yet, and the program would quit instead of hiding.
TEST_F(HandleEventTest, ACloseBeforeTheStartFindsTheTrayTheStartMadeAndHides) {
  shell.facts.has_tray_host = true;
  handle(AppEvent{event::CloseRequested{}});
  EXPECT_EQ((Effects{tray({}, true, ""), effect::StartUpdateChecker{}, effect::HideWindow{}}),
            shell.effects);
  EXPECT_FALSE(control.is_ending());
}

TEST_F(HandleEventTest, ThePagesFirstCallsAreAnsweredBeforeTheStartWhichShowsTheLatestReport) {
  page(R"({"type":"update_state","id":1})");
  page(R"({"type":"permission","id":2})");
  page(R"({"type":"notify","title":"T","body":"B","bot":"a"})");
  page(state_message(ADA, 3, true, true, true));
  // The second report replaces the first while nothing is shown yet. The start below therefore
  // uses badge 4 and notifications off, and badge 3 is never published.
  page(state_message(ADA, 4, false, true, true));
  // Answered at once, with what is known; the report is only kept.
  EXPECT_EQ((Effects{reply(1, "null"), effect::CheckPermission{{2, 0}},
                     effect::ShowNotification{{"T", "B", "a"}}}),
            shell.effects);
  EXPECT_FALSE(state.is_started);

  shell.effects.clear();
  handle(loop::Started{});
  EXPECT_EQ(
      (Effects{tray({ada()}, false, "4"), effect::PublishBadge{4}, effect::StartUpdateChecker{}}),
      shell.effects);
  // Once: a second start signal does nothing.
  shell.effects.clear();
  handle(loop::Started{});
  EXPECT_TRUE(shell.effects.empty());
}

TEST_F(HandleEventTest, DocumentsToComeFindTheServicesLatestAnswerAndTheOffer) {
  // The first document is on its way as the program is built: the service
  // is asked for it at once.
  EXPECT_EQ((Effects{effect::CheckPermission{{.is_for_new_documents = true}}}), launch_effects());
  // Until the service has answered, the prepared text has no permission entry at all, rather than
  // an empty one.
  EXPECT_EQ(R"({"update":null})", prepared_answers_json(state));

  // The steps share one state, so each expected text holds what the steps before it left behind:
  // the offer in the later ones still stands next to the last permission answer.
  struct Step {
    const char* name;
    AppEvent event;
    std::int64_t wall_clock_ms;
    Effects effects;
  };
  const std::string available = R"({"version":"0.3.1","install":true,"state":"available"})";
  const Step steps[] = {
      {"the service answers for new documents",
       event::Reply{.id = 0, .answer = "granted", .is_for_new_documents = true},
       1797580000123,
       {prepare(R"({"update":null,"permission":"granted","checkedAt":1797580000123})")}},
      {"a document starts loading: the service is asked again for it",
       event::PageLoadStarted{},
       1797580005000,
       {effect::CheckPermission{{.is_for_new_documents = true}}}},
      {"the answer replaces the last one, with its own time",
       event::Reply{.id = 0, .answer = "unsupported", .is_for_new_documents = true},
       1797580005004,
       {prepare(R"({"update":null,"permission":"unsupported","checkedAt":1797580005004})")}},
      {"the page's own request is answered to the page and prepares nothing",
       event::Reply{.id = 7, .answer = "granted", .document = 3},
       1797580006000,
       {reply(7, R"("granted")", 3)}},
      {"an offer reaches the page and the documents to come",
       event::UpdateChanged{offer("0.3.1", UpdatePhase::Available, true)},
       1797580007000,
       {page_event("tolvi:update", available),
        prepare(R"({"update":)" + available +
                R"(,"permission":"unsupported","checkedAt":1797580005004})")}},
      {"the same offer again reaches the page; the documents to come know it already",
       event::UpdateChanged{offer("0.3.1", UpdatePhase::Available, true)},
       1797580008000,
       {page_event("tolvi:update", available)}},
      {"the same answer at a later time is given with its time",
       event::Reply{.id = 0, .answer = "unsupported", .is_for_new_documents = true},
       1797580009000,
       {prepare(R"({"update":)" + available +
                R"(,"permission":"unsupported","checkedAt":1797580009000})")}},
  };
  start_program();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    shell.effects.clear();
    // The time is a fact given to the handler, which keeps it only with a permission answer. The
    // offer handled at 1797580007000 therefore still goes out with checkedAt 1797580005004, the
    // time of the answer before it.
    shell.facts.wall_clock_ms = step.wall_clock_ms;
    handle(step.event);
    EXPECT_EQ(step.effects, shell.effects);
  }
}

// The show stands last in each list because the missing icon is learned only from the event the
// platform posts after all effects of the first event are applied.
TEST_F(HandleEventTest, WithoutATrayIconAHiddenWindowIsShown) {
  const std::string tray_on = state_message("[]", 0, true, true, true);
  const std::string tray_off = state_message("[]", 0, true, false, true);
  struct Case {
    const char* name;
    bool is_visible;
    std::function<void()> act;
    Effects effects;
  };
  const Case cases[] = {
      {"a start with --hidden where no tray icon can be made",
       false,
       [&] { handle(loop::Started{}); },
       {tray({}, true, ""), effect::StartUpdateChecker{}, show()}},
      {"a shown window stays as it is",
       true,
       [&] { handle(loop::Started{}); },
       {tray({}, true, ""), effect::StartUpdateChecker{}}},
      {"the page turns the tray back on while hidden",
       true,
       [&] {
         handle(loop::Started{});
         page(tray_off);
         shell.set_visible(false);
         // Leaves only the effects of the last report to compare. The window was hidden after the
         // tray was turned off, so the failed new tray is the one reason to show it.
         shell.effects.clear();
         page(tray_on);
       },
       {tray({}, true, ""), effect::PublishBadge{0}, show()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // State, facts and tray support are all put back before the row acts, so each one begins as a
    // program not yet started on a desktop without a tray.
    state = initial_app_state(start);
    shell.effects.clear();
    shell.facts.has_tray = false;
    shell.has_tray_support = false;
    shell.set_visible(c.is_visible);
    c.act();
    EXPECT_EQ(c.effects, shell.effects);
  }
}

// The same report is handled twice, and only the window's visibility decides. A visible window is
// not shown again by it.
TEST_F(HandleEventTest, NoTrayIconShowsTheWindowOnlyWhileHidden) {
  start_program();
  shell.set_visible(true);
  handle(AppEvent{event::TrayUnavailable{}});
  EXPECT_TRUE(shell.effects.empty());
  shell.set_visible(false);
  handle(AppEvent{event::TrayUnavailable{}});
  EXPECT_EQ((Effects{show()}), shell.effects);
}

// A start stays out of sight only if it was asked to be hidden, brings no link and finds a tray
// host. A link overrides --hidden, as the user expects to see what it opens.
TEST(StartsOutOfSight, OnlyAHiddenStartWithoutALinkWhereATrayHostRuns) {
  struct Case {
    const char* name;
    CommandLine command_line;
    bool has_tray_host;
    bool is_out_of_sight;
    bool asks_for_the_host;
  };
  const Case cases[] = {
      {"--hidden with a tray host", {true, ""}, true, true, true},
      {"--hidden without a tray host", {true, ""}, false, false, true},
      {"--hidden with a link", {true, "tolvi://x"}, true, false, false},
      {"a plain start", {false, ""}, true, false, false},
      {"a link", {false, "tolvi://x"}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts calls of the callback. The command line must be judged first, so a plain start or one
    // with a link leaves the count at 0.
    int asked = 0;
    EXPECT_EQ(c.is_out_of_sight, starts_out_of_sight(c.command_line, [&] {
                ++asked;
                return c.has_tray_host;
              }));
    // A bus round trip, asked only where it decides.
    EXPECT_EQ(c.asks_for_the_host ? 1 : 0, asked);
  }
}

TEST_F(HandleEventTest, AReportBeforeTheStartDecidesWhetherTheStartMakesATray) {
  page(state_message("[]", 0, true, false, true));
  handle(loop::Started{});
  // The report turned the tray off, so the start makes none. Its badge is 0, and the start
  // publishes nothing for that, while a stored badge of 4 would be published.
  EXPECT_EQ((Effects{effect::StartUpdateChecker{}}), shell.effects);
  EXPECT_FALSE(shell.facts.has_tray);
}

// The stored report shapes the tray although the event that brings the start is a different one.
// The activation token belongs to that event and is found only in its ShowWindow, which comes
// after all effects of the start.
TEST_F(HandleEventTest, AnEventThatNeedsTheStartBringsItFirst) {
  page(state_message(ADA, 0, true, true, true));
  handle(AppEvent{event::ShowWindow{"t_TIME1"}});
  EXPECT_EQ((Effects{tray({ada()}, true, ""), effect::StartUpdateChecker{}, show("t_TIME1")}),
            shell.effects);
  shell.effects.clear();
  // The loop's own start, when it comes later, finds it done.
  handle(loop::Started{});
  EXPECT_TRUE(shell.effects.empty());
}

}  // namespace
}  // namespace tolvi
