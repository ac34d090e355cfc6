/*
 * Compares a report with the stored state, picks the tray's next step and turns a report into new
 * state.
 */
#include "tray/tray_state.h"

namespace tolvi {

bool is_changed(const TrayState& stored, const AssistantReport& message) {
  if (stored.bots != message.bots) return true;
  return stored.badge != message.badge ||
         stored.are_notifications_on != message.are_notifications_on;
}

// While no tray exists, is_changed is not consulted: a wanted one is created regardless.
TrayStep plan_tray_step(bool has_tray, bool is_changed, bool wants_tray) {
  if (!wants_tray) return has_tray ? TrayStep::Remove : TrayStep::Nothing;
  if (!has_tray) return TrayStep::Create;
  return is_changed ? TrayStep::Rebuild : TrayStep::Nothing;
}

std::uint32_t launcher_count(const TrayState& state) { return state.shows_badge ? state.badge : 0; }

TrayState stored_state(const AssistantReport& message) {
  // The order must match TrayState's fields; swapped switches would still compile.
  return {message.bots, message.badge, message.are_notifications_on, message.wants_tray,
          message.shows_badge};
}

}  // namespace tolvi
