/*
 * Gathers the facts about an event and then performs the effects chosen for it. The run loop calls
 * facts_for before handle_event, and passes each effect that comes back to carry_out. Both share
 * tray_: ShowTray fills it, RemoveTray empties it, and facts_for reads it as has_tray. Results
 * don't come back as return values: the callbacks taken from reports_ post them as new events.
 */
#include "app/platform.h"

#include <glib.h>

#include <type_traits>

#include "base/product.h"
#include "desktop/file_manager_dbus.h"
#include "desktop/launcher_dbus.h"
#include "desktop/open_external_gio.h"
#include "page/page_calls.h"
#include "tray/tray_host_dbus.h"
#include "tray/tray_indicator_gtk.h"
#include "update/installer_posix.h"
#include "update/update_checker_soup.h"

namespace tolvi {

// The callbacks are read from reports_, not from the parameter, which has been moved from by then.
// This relies on reports_ being declared before the members built from it, since members are
// initialised in declaration order. tray_ isn't listed, so it starts null and has_tray is false
// until ShowTray succeeds.
Platform::Platform(const MainWindow& main_window, WebView& web_view, AppReports reports,
                   std::optional<StartAtLogin> start_at_login)
    : main_window_(main_window),
      web_view_(web_view),
      reports_(std::move(reports)),
      notifications_(reports_.notifications()),
      permissions_(reports_.permissions()),
      tray_unavailable_(reports_.tray_unavailable()),
      start_at_login_answered_(reports_.start_at_login_answered()),
      start_at_login_(std::move(start_at_login)) {}

// The clock reading is in microseconds and integer division drops the remainder, so 1,500,999
// becomes 1500 ms.
Facts Platform::facts_for(const AppLoopEvent& event) const {
  Facts facts{.is_window_visible = is_main_window_visible(main_window_),
              .has_tray = tray_ != nullptr,
              .has_tray_host = false,
              .wall_clock_ms = g_get_real_time() / 1000};
  // The one fact that costs a bus round trip, asked only where it decides.
  const auto* app_event = std::get_if<AppEvent>(&event);
  // get_if gives null for a loop event that isn't an AppEvent, so that test must come before the
  // dereference. has_tray_host staying false can therefore mean "not asked" as well as "no host".
  if (facts.has_tray && app_event != nullptr &&
      std::holds_alternative<event::CloseRequested>(*app_event)) {
    facts.has_tray_host = tray_host_present();
  }
  return facts;
}

// The visitor is compiled once for each alternative of Effect, and `if constexpr` keeps only the
// matching branch, so each branch may use fields that other effects lack.
void Platform::carry_out(const Effect& effect) {
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, effect::ShowWindow>) {
          show_main_window(main_window_, e.activation_token);
        } else if constexpr (std::is_same_v<T, effect::HideWindow>) {
          hide_main_window(main_window_);
        } else if constexpr (std::is_same_v<T, effect::RaisePageEvent>) {
          web_view_.run_script(event_script(e.name, e.json_detail));
        } else if constexpr (std::is_same_v<T, effect::ReplyToPage>) {
          web_view_.run_reply(e.document, reply_script(e.id, e.json_value));
        } else if constexpr (std::is_same_v<T, effect::ShowTray>) {
          // The new indicator is made before the assignment destroys any earlier one. A null
          // result also replaces the earlier one, and later tray effects then do nothing.
          tray_ = create_indicator(e.menu, e.label, reports_.tray_menu());
          if (!tray_) tray_unavailable_();
        } else if constexpr (std::is_same_v<T, effect::SetTrayMenu>) {
          if (tray_) tray_->set_menu(e.menu);
        } else if constexpr (std::is_same_v<T, effect::SetTrayLabel>) {
          if (tray_) tray_->set_label(e.label);
        } else if constexpr (std::is_same_v<T, effect::RemoveTray>) {
          tray_.reset();
        } else if constexpr (std::is_same_v<T, effect::PublishBadge>) {
          publish_badge(e.count);
        } else if constexpr (std::is_same_v<T, effect::StartUpdateChecker>) {
          start_update_checker(reports_.updates().offer_changed);
        } else if constexpr (std::is_same_v<T, effect::CheckPermission>) {
          permissions_.check(e.request);
        } else if constexpr (std::is_same_v<T, effect::ShowNotification>) {
          notifications_.show(e.note);
        } else if constexpr (std::is_same_v<T, effect::ShowDownloadNotice>) {
          notifications_.show_download(e.notice);
        } else if constexpr (std::is_same_v<T, effect::ShowLauncherProgress>) {
          publish_progress(e.progress);
        } else if constexpr (std::is_same_v<T, effect::ShowInFileManager>) {
          show_in_file_manager(e.path, e.activation_token);
        } else if constexpr (std::is_same_v<T, effect::StartInstaller>) {
          // The installer gets both update callbacks, so it can ask for a quit as well as change
          // the offer; the checker above gets only offer_changed.
          start_installer(e.offer, reports_.updates());
        } else if constexpr (std::is_same_v<T, effect::OpenDownloadPage>) {
          open_external(std::string(DOWNLOAD_PAGE));
        } else if constexpr (std::is_same_v<T, effect::SetTrayTooltip>) {
          if (tray_) tray_->set_tooltip(e.text);
        } else if constexpr (std::is_same_v<T, effect::CheckStartAtLogin>) {
          // Without a StartAtLogin the && stops early and the answer is false, so the request is
          // still answered, under its own document and id.
          start_at_login_answered_(e.document, e.id, start_at_login_ && start_at_login_->is_on());
        } else if constexpr (std::is_same_v<T, effect::SetStartAtLogin>) {
          // The answer is what turn() returned, not the e.on that was asked for.
          start_at_login_answered_(e.document, e.id,
                                   start_at_login_ && start_at_login_->turn(e.on));
        } else if constexpr (std::is_same_v<T, effect::PrepareAnswers>) {
          web_view_.prepare_answers(e.answers_json);
        } else {
          // The condition depends on T so that it fails only when this branch is instantiated,
          // that is, when an effect has no branch above.
          static_assert(sizeof(T) == 0, "every effect is carried out");
        }
      },
      effect);
}

}  // namespace tolvi
