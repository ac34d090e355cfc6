#include "app/app.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/json_string.h"
#include "base/translate.h"
#include "page/page_calls.h"

namespace tolvi {
namespace {

effect::RaisePageEvent page_event_of(std::string_view name, std::string_view json_detail) {
  return {std::string(name), std::string(json_detail)};
}

void open_bot(Effects& effects, std::string_view bot, const std::string& activation_token) {
  effects.push_back(effect::ShowWindow{activation_token});
  effects.push_back(page_event_of(page_event::OPEN_BOT, json_string(bot)));
}

void handle_menu_command(const event::MenuCommand& command, AppState& state, LoopControl& control,
                         Effects& effects) {
  // The tray gives no activation token: the panel has already let the click
  // through.
  const std::string& id = command.id;
  if (id == menu_id::NOTIFICATIONS) {
    state.tray_state.are_notifications_on = !state.tray_state.are_notifications_on;
    effects.push_back(page_event_of(page_event::NOTIFICATIONS,
                                    state.tray_state.are_notifications_on ? "true" : "false"));
  } else if (id == menu_id::SETTINGS) {
    effects.push_back(effect::ShowWindow{""});
    effects.push_back(page_event_of(page_event::OPEN_SETTINGS, "null"));
  } else if (id == menu_id::OPEN) {
    effects.push_back(effect::ShowWindow{""});
  } else if (id == menu_id::QUIT) {
    control.exit(0);
  } else if (std::string_view(id).starts_with(menu_id::BOT_PREFIX)) {
    open_bot(effects, std::string_view(id).substr(menu_id::BOT_PREFIX.size()), "");
  }
}

effect::ShowTray tray_of(const TrayState& tray) {
  return {build_tray_menu(tray.bots, tray.are_notifications_on), tray_label(tray.badge)};
}

/// What the tray's tooltip says about the microphone: the product's name
/// alone (empty) while nothing records.
effect::SetTrayTooltip tray_tooltip_of(const AppState& state) {
  return {state.is_microphone_in_use ? tr("Mikrofon aktiv") : ""};
}

/// A tray made anew while the page records says so at once.
void show_tray(const AppState& state, Effects& effects) {
  effects.push_back(tray_of(state.tray_state));
  if (state.is_microphone_in_use) effects.push_back(tray_tooltip_of(state));
}

/// Hides the window while a tray icon and a tray host can bring it back;
/// otherwise a close quits, so that no unreachable process is left behind.
void close_requested(const Facts& facts, LoopControl& control, Effects& effects) {
  if (facts.has_tray && facts.has_tray_host) {
    effects.push_back(effect::HideWindow{});
  } else {
    control.exit(0);
  }
}

void accept_update_offer(const UpdateStatus& offer, AppState& state, Effects& effects) {
  // A periodic offer never interrupts an installation in progress.
  if (state.pending_update && state.pending_update->phase == UpdatePhase::Installing &&
      offer.phase == UpdatePhase::Available) {
    return;
  }
  effects.push_back(page_event_of(page_event::UPDATE, update_json(offer)));
  state.pending_update = offer;
}

void request_update(AppState& state, Effects& effects) {
  if (!state.pending_update) return;
  UpdateStatus& offer = *state.pending_update;
  if (!offer.can_install) {
    effects.push_back(effect::OpenDownloadPage{});
    return;
  }
  if (offer.phase == UpdatePhase::Installing) return;
  offer.phase = UpdatePhase::Installing;
  effects.push_back(page_event_of(page_event::UPDATE, update_json(offer)));
  effects.push_back(effect::StartInstaller{offer});
}

/// The program's own start: the tray icon as the latest report has it, the
/// launcher count a report before the start owes, the update check.
void start(AppState& state, Effects& effects) {
  state.is_started = true;
  const TrayState& tray = state.tray_state;
  if (tray.wants_tray) show_tray(state, effects);
  if (const std::uint32_t count = launcher_count(tray); count != 0) {
    effects.push_back(effect::PublishBadge{count});
  }
  effects.push_back(effect::StartUpdateChecker{});
}

/// Stores a state message and brings the tray and the launcher count in
/// line with it; before the start it is only kept, for the start to show.
void apply_state(const ipc::AssistantReport& message, AppState& state, const Facts& facts,
                 Effects& effects) {
  const bool changed = is_changed(state.tray_state, message);
  state.tray_state = stored_state(message);
  if (!state.is_started) return;
  const TrayState& stored = state.tray_state;
  switch (plan_tray_step(facts.has_tray, changed, stored.wants_tray)) {
    case TrayStep::Create:
      show_tray(state, effects);
      break;
    case TrayStep::Rebuild:
      effects.push_back(
          effect::SetTrayMenu{build_tray_menu(stored.bots, stored.are_notifications_on)});
      effects.push_back(effect::SetTrayLabel{tray_label(stored.badge)});
      break;
    case TrayStep::Nothing:
      break;
    case TrayStep::Remove:
      effects.push_back(effect::RemoveTray{});
      // Only the tray icon could bring a hidden window back (closed to the
      // tray, or started with --hidden).
      if (!facts.is_window_visible) effects.push_back(effect::ShowWindow{""});
      break;
  }
  effects.push_back(effect::PublishBadge{launcher_count(stored)});
}

/// Shows the window and hands the link to the page; a page that has not
/// loaded yet would miss the event, so the link waits for it.
void open_url(const event::OpenUrl& open, AppState& state, Effects& effects) {
  effects.push_back(effect::ShowWindow{open.activation_token});
  if (state.has_page_loaded) {
    effects.push_back(page_event_of(page_event::OPEN_URL, json_string(open.link)));
  } else {
    state.links_for_page.push_back(open.link);
  }
}

/// The first load hands over the links that waited for it; later loads (a
/// reload) raise none again.
void page_loaded(AppState& state, Effects& effects) {
  if (state.has_page_loaded) return;
  state.has_page_loaded = true;
  for (const std::string& link : std::exchange(state.links_for_page, {})) {
    effects.push_back(page_event_of(page_event::OPEN_URL, json_string(link)));
  }
}

/// An answer to the page goes to the document that asked; one asked for the
/// documents to come is what they find at their start.
void permission_answered(const event::Reply& reply, AppState& state, const Facts& facts,
                         Effects& effects) {
  if (!reply.is_for_new_documents) {
    effects.push_back(effect::ReplyToPage{reply.document, reply.id, json_string(reply.answer)});
    return;
  }
  state.prepared_permission = PreparedPermission{reply.answer, facts.wall_clock_ms};
}

void handle_page_message(const event::PageMessage& page_message, AppState& state,
                         const Facts& facts, LoopControl& control, Effects& effects) {
  const DocumentId document = page_message.document;
  std::optional<Ipc> message = decode_ipc(page_message.text);
  if (!message) return;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, ipc::Quit>) {
          control.exit(0);
        } else if constexpr (std::is_same_v<T, ipc::UpdateOfferRequest>) {
          effects.push_back(effect::ReplyToPage{
              document, m.id, state.pending_update ? update_json(*state.pending_update) : "null"});
        } else if constexpr (std::is_same_v<T, ipc::Update>) {
          request_update(state, effects);
        } else if constexpr (std::is_same_v<T, ipc::AssistantReport>) {
          apply_state(m, state, facts, effects);
        } else if constexpr (std::is_same_v<T, ipc::Notify>) {
          // The notifications switch is the page's to honour; every note is shown.
          effects.push_back(effect::ShowNotification{m});
        } else if constexpr (std::is_same_v<T, ipc::Permission> ||
                             std::is_same_v<T, ipc::RequestPermission>) {
          effects.push_back(effect::CheckPermission{{m.id, document}});
        } else if constexpr (std::is_same_v<T, ipc::StartAtLoginRequest>) {
          effects.push_back(effect::CheckStartAtLogin{document, m.id});
        } else if constexpr (std::is_same_v<T, ipc::SetStartAtLogin>) {
          effects.push_back(effect::SetStartAtLogin{document, m.id, m.on});
        } else {
          static_assert(sizeof(T) == 0, "every page message kind is handled");
        }
      },
      *message);
}

/// What handling one event works with.
struct Step {
  AppState& state;
  const Facts& facts;
  LoopControl& control;
  Clock::time_point now;
  Effects& effects;
};

// The handler's table: for each event, what it needs of the program's start
// (needs_start) beside what it does (handle). Both are called through
// std::visit, so an event without either does not compile. Neither has an
// overload for a whole variant: a variant converts from each of its kinds,
// and would take an event whose own row is missing.

constexpr StartStep needs_start(const loop::Started&) { return StartStep::Due; }
void handle(const loop::Started&, Step& step) {
  // Once: the loop's own start may come after an event brought it.
  if (!step.state.is_started) start(step.state, step.effects);
}

constexpr StartStep needs_start(const loop::TickDue&) { return StartStep::Due; }
void handle(const loop::TickDue&, Step& step) {
  // Measured from now, so a late tick is not made up for.
  step.state.tick_deadline = step.now + TICK_INTERVAL;
  step.control.wait_until(step.state.tick_deadline);
  if (!step.facts.is_window_visible) {
    step.effects.push_back(page_event_of(page_event::TICK, "null"));
  }
}

constexpr StartStep needs_start(const loop::TerminationRequested&) { return StartStep::Deferred; }
void handle(const loop::TerminationRequested&, Step& step) {
  // Ends as a quit from the menu does, so the tray item leaves the panel and
  // website data is written.
  step.control.exit(0);
}

constexpr StartStep needs_start(const event::PageMessage&) { return StartStep::Deferred; }
void handle(const event::PageMessage& e, Step& step) {
  handle_page_message(e, step.state, step.facts, step.control, step.effects);
}

constexpr StartStep needs_start(const event::MenuCommand&) { return StartStep::Due; }
void handle(const event::MenuCommand& e, Step& step) {
  handle_menu_command(e, step.state, step.control, step.effects);
}

constexpr StartStep needs_start(const event::ShowWindow&) { return StartStep::Due; }
void handle(const event::ShowWindow& e, Step& step) {
  step.effects.push_back(effect::ShowWindow{e.activation_token});
}

constexpr StartStep needs_start(const event::OpenBot&) { return StartStep::Due; }
void handle(const event::OpenBot& e, Step& step) {
  open_bot(step.effects, e.bot, e.activation_token);
}

constexpr StartStep needs_start(const event::CloseRequested&) { return StartStep::Due; }
void handle(const event::CloseRequested&, Step& step) {
  close_requested(step.facts, step.control, step.effects);
}

constexpr StartStep needs_start(const event::DownloadProgress&) { return StartStep::Due; }
void handle(const event::DownloadProgress& e, Step& step) {
  step.effects.push_back(effect::ShowLauncherProgress{e});
}

constexpr StartStep needs_start(const event::DownloadEnded&) { return StartStep::Due; }
void handle(const event::DownloadEnded& e, Step& step) {
  step.effects.push_back(effect::ShowDownloadNotice{e});
}

constexpr StartStep needs_start(const event::ShowDownload&) { return StartStep::Due; }
void handle(const event::ShowDownload& e, Step& step) {
  step.effects.push_back(effect::ShowInFileManager{e.path, e.activation_token});
}

constexpr StartStep needs_start(const event::Reply&) { return StartStep::Deferred; }
void handle(const event::Reply& e, Step& step) {
  permission_answered(e, step.state, step.facts, step.effects);
}

constexpr StartStep needs_start(const event::UpdateChanged&) { return StartStep::Due; }
void handle(const event::UpdateChanged& e, Step& step) {
  accept_update_offer(e.status, step.state, step.effects);
}

constexpr StartStep needs_start(const event::QuitForUpdate&) { return StartStep::Due; }
void handle(const event::QuitForUpdate&, Step& step) { step.control.exit(0); }

constexpr StartStep needs_start(const event::MicrophoneChanged&) { return StartStep::Deferred; }
void handle(const event::MicrophoneChanged& e, Step& step) {
  step.state.is_microphone_in_use = e.is_in_use;
  if (step.facts.has_tray) step.effects.push_back(tray_tooltip_of(step.state));
}

constexpr StartStep needs_start(const event::OpenUrl&) { return StartStep::Due; }
void handle(const event::OpenUrl& e, Step& step) { open_url(e, step.state, step.effects); }

constexpr StartStep needs_start(const event::PageLoaded&) { return StartStep::Deferred; }
void handle(const event::PageLoaded&, Step& step) { page_loaded(step.state, step.effects); }

constexpr StartStep needs_start(const event::PageLoadStarted&) { return StartStep::Deferred; }
void handle(const event::PageLoadStarted&, Step& step) {
  step.effects.push_back(effect::CheckPermission{{.is_for_new_documents = true}});
}

// Comes of a tray the start or a later state message asked for, so the start
// has always come.
constexpr StartStep needs_start(const event::TrayUnavailable&) { return StartStep::Due; }
void handle(const event::TrayUnavailable&, Step& step) {
  // A start with --hidden counted on the tray icon; without one the window
  // is the only way back to tolvi.
  if (!step.facts.is_window_visible) step.effects.push_back(effect::ShowWindow{""});
}

// An answer to the page's call, which never waits for the start.
constexpr StartStep needs_start(const event::StartAtLoginAnswered&) { return StartStep::Deferred; }
void handle(const event::StartAtLoginAnswered& e, Step& step) {
  step.effects.push_back(effect::ReplyToPage{e.document, e.id, e.is_on ? "true" : "false"});
}

StartStep app_event_needs_start(const AppEvent& event) {
  return std::visit([](const auto& e) { return needs_start(e); }, event);
}
void handle_app_event(const AppEvent& event, Step& step) {
  std::visit([&](const auto& e) { handle(e, step); }, event);
}

/// The prepared answers, in one place for every event that changes them:
/// the documents to come are given them anew when they changed.
void give_prepared_answers(AppState& state, Effects& effects) {
  std::string answers = prepared_answers_json(state);
  if (answers == state.given_answers_json) return;
  state.given_answers_json = answers;
  effects.push_back(effect::PrepareAnswers{std::move(answers)});
}

}  // namespace

StartStep start_step(const AppLoopEvent& event, bool is_started) {
  if (is_started) return StartStep::Done;
  return std::visit(
      [](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, AppEvent>) {
          return app_event_needs_start(e);
        } else {
          return needs_start(e);
        }
      },
      event);
}

std::vector<AppLoopEvent> events_to_handle(const AppLoopEvent& event, bool is_started) {
  if (start_step(event, is_started) == StartStep::Due &&
      !std::holds_alternative<loop::Started>(event)) {
    return {loop::Started{}, event};
  }
  return {event};
}

AppState initial_app_state(Clock::time_point now, const std::string& link) {
  AppState state;
  state.tick_deadline = now + TICK_INTERVAL;
  if (!link.empty()) state.links_for_page.push_back(link);
  // The answers a document that starts now gives, with nothing known yet,
  // are those it gives without any.
  state.given_answers_json = prepared_answers_json(state);
  return state;
}

bool starts_out_of_sight(const CommandLine& command_line,
                         const std::function<bool()>& is_tray_host_registered) {
  return command_line.starts_hidden && command_line.link.empty() && is_tray_host_registered();
}

Effects launch_effects() { return {effect::CheckPermission{{.is_for_new_documents = true}}}; }

std::string prepared_answers_json(const AppState& state) {
  std::string text = "{\"update\":";
  text += state.pending_update ? update_json(*state.pending_update) : "null";
  if (const std::optional<PreparedPermission>& permission = state.prepared_permission) {
    text += ",\"permission\":" + json_string(permission->answer);
    text += ",\"checkedAt\":" + std::to_string(permission->checked_at_ms);
  }
  text += "}";
  return text;
}

Effects handle_event(const AppLoopEvent& event, AppState& state, const Facts& facts,
                     LoopControl& control, Clock::time_point now) {
  Effects effects;
  control.wait_until(state.tick_deadline);
  Step step{state, facts, control, now, effects};
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, AppEvent>) {
          handle_app_event(e, step);
        } else {
          handle(e, step);
        }
      },
      event);
  give_prepared_answers(state, effects);
  return effects;
}

}  // namespace tolvi
