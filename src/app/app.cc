#include "app/app.h"

#include <string_view>

#include "page/page_calls.h"

namespace tolvi {
namespace {

void raise_page_event(Shell& shell, std::string_view name, std::string_view json_detail) {
  shell.run_in_page(event_script(name, json_detail));
}

void reply_to_page(Shell& shell, DocumentId document, std::uint64_t id,
                   std::string_view json_value) {
  shell.reply_in_page(document, reply_script(id, json_value));
}

void open_bot(Shell& shell, std::string_view bot, const std::string& activation_token) {
  shell.show_main_window(activation_token);
  raise_page_event(shell, page_event::OPEN_BOT, json_string(bot));
}

void handle_menu_command(const event::MenuCommand& command, AppState& state, LoopControl& control,
                         Shell& shell) {
  // The tray gives no activation token: the panel has already let the click
  // through.
  const std::string& id = command.id;
  if (id == menu_id::NOTIFICATIONS) {
    state.tray_state.notifications = !state.tray_state.notifications;
    raise_page_event(shell, page_event::NOTIFICATIONS,
                     state.tray_state.notifications ? "true" : "false");
  } else if (id == menu_id::SETTINGS) {
    shell.show_main_window("");
    raise_page_event(shell, page_event::OPEN_SETTINGS, "null");
  } else if (id == menu_id::OPEN) {
    shell.show_main_window("");
  } else if (id == menu_id::QUIT) {
    control.exit(0);
  } else if (std::string_view(id).starts_with(menu_id::BOT_PREFIX)) {
    open_bot(shell, std::string_view(id).substr(menu_id::BOT_PREFIX.size()), "");
  }
}

void create_tray(AppState& state, Shell& shell) {
  const TrayState& tray = state.tray_state;
  state.tray =
      shell.create_tray(build_tray_menu(tray.bots, tray.notifications), tray_label(tray.badge));
}

/// Hides the window while a tray icon and a tray host can bring it back;
/// otherwise a close quits, so that no unreachable process is left behind.
void close_requested(AppState& state, LoopControl& control, Shell& shell) {
  if (state.tray && shell.tray_host_present()) {
    shell.hide_main_window();
  } else {
    control.exit(0);
  }
}

void accept_update_offer(const UpdateStatus& offer, AppState& state, Shell& shell) {
  // A periodic offer never interrupts an installation in progress.
  if (state.pending_update && state.pending_update->phase == UpdatePhase::Installing &&
      offer.phase == UpdatePhase::Available) {
    return;
  }
  raise_page_event(shell, page_event::UPDATE, update_json(offer));
  state.pending_update = offer;
}

void request_update(AppState& state, Shell& shell) {
  if (!state.pending_update) return;
  UpdateStatus& offer = *state.pending_update;
  if (!offer.install) {
    shell.open_download_page();
    return;
  }
  if (offer.phase == UpdatePhase::Installing) return;
  offer.phase = UpdatePhase::Installing;
  raise_page_event(shell, page_event::UPDATE, update_json(offer));
  shell.start_installer(offer);
}

void handle_page_message(const event::PageMessage& page_message, AppState& state,
                         LoopControl& control, Shell& shell) {
  const DocumentId document = page_message.document;
  std::optional<Ipc> message = decode_ipc(page_message.text);
  if (!message) return;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, ipc::Quit>) {
          control.exit(0);
        } else if constexpr (std::is_same_v<T, ipc::UpdateState>) {
          reply_to_page(shell, document, m.id,
                        state.pending_update ? update_json(*state.pending_update) : "null");
        } else if constexpr (std::is_same_v<T, ipc::Update>) {
          request_update(state, shell);
        } else if constexpr (std::is_same_v<T, ipc::State>) {
          apply_state(m, state, shell);
        } else if constexpr (std::is_same_v<T, ipc::Notify>) {
          shell.show_notification(m);
        } else if constexpr (std::is_same_v<T, ipc::Permission> ||
                             std::is_same_v<T, ipc::RequestPermission>) {
          shell.start_permission_check(m.id, document);
        } else {
          static_assert(sizeof(T) == 0, "every page message kind is handled");
        }
      },
      *message);
}

void handle_app_event(const AppEvent& event, AppState& state, LoopControl& control, Shell& shell) {
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, event::PageMessage>) {
          handle_page_message(e, state, control, shell);
        } else if constexpr (std::is_same_v<T, event::MenuCommand>) {
          handle_menu_command(e, state, control, shell);
        } else if constexpr (std::is_same_v<T, event::ShowWindow>) {
          shell.show_main_window(e.activation_token);
        } else if constexpr (std::is_same_v<T, event::OpenBot>) {
          open_bot(shell, e.bot, e.activation_token);
        } else if constexpr (std::is_same_v<T, event::CloseRequested>) {
          close_requested(state, control, shell);
        } else if constexpr (std::is_same_v<T, event::DownloadProgress>) {
          shell.publish_download_progress(e.fraction, e.is_visible);
        } else if constexpr (std::is_same_v<T, event::DownloadEnded>) {
          shell.show_download_notification(e);
        } else if constexpr (std::is_same_v<T, event::ShowDownload>) {
          shell.show_in_file_manager(e.path, e.activation_token);
        } else if constexpr (std::is_same_v<T, event::Reply>) {
          reply_to_page(shell, e.document, e.id, json_string(e.answer));
        } else if constexpr (std::is_same_v<T, event::UpdateChanged>) {
          accept_update_offer(e.status, state, shell);
        } else if constexpr (std::is_same_v<T, event::QuitForUpdate>) {
          control.exit(0);
        } else {
          static_assert(sizeof(T) == 0, "every application event is handled");
        }
      },
      event);
}

}  // namespace

AppState initial_app_state(Clock::time_point now) {
  AppState state;
  state.tick_deadline = now + TICK_INTERVAL;
  return state;
}

void apply_state(const ipc::State& message, AppState& state, Shell& shell) {
  const bool changed = is_changed(state.tray_state, message);
  state.tray_state = stored_state(message);
  const TrayState& stored = state.tray_state;
  switch (plan_tray_step(state.tray != nullptr, changed, stored.tray)) {
    case TrayStep::Create:
      create_tray(state, shell);
      break;
    case TrayStep::Rebuild:
      state.tray->set_menu(build_tray_menu(stored.bots, stored.notifications));
      state.tray->set_label(tray_label(stored.badge));
      break;
    case TrayStep::Nothing:
      break;
    case TrayStep::Remove:
      state.tray.reset();
      break;
  }
  shell.publish_badge(launcher_count(stored));
}

void handle_event(const LoopEvent& event, AppState& state, LoopControl& control, Shell& shell,
                  Clock::time_point now) {
  control.wait_until(state.tick_deadline);
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, loop::Started>) {
          create_tray(state, shell);
          shell.start_update_checker();
        } else if constexpr (std::is_same_v<T, loop::TickDue>) {
          // Measured from now, so a late tick is not made up for.
          state.tick_deadline = now + TICK_INTERVAL;
          control.wait_until(state.tick_deadline);
          if (!shell.is_main_window_visible()) {
            raise_page_event(shell, page_event::TICK, "null");
          }
        } else if constexpr (std::is_same_v<T, loop::TerminationRequested>) {
          // Ends as a quit from the menu does, so the tray item leaves the
          // panel and website data is written.
          control.exit(0);
        } else {
          handle_app_event(e, state, control, shell);
        }
      },
      event);
}

}  // namespace tolvi
