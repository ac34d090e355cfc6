#pragma once

#include <cstdint>
#include <vector>

#include "main/ipc.h"

namespace tolvi {

/// The shell's copy of the page's assistant list and switches.
struct TrayState {
  std::vector<TrayBot> bots;
  std::uint32_t badge = 0;
  bool notifications = true;
  bool tray = true;
  bool show_badge = true;

  bool operator==(const TrayState&) const = default;
};

/// True when `message` changes what the tray shows: the assistants (count,
/// order or any field), or else the badge or the notifications switch. The
/// tray and show_badge switches alone are no change.
bool is_changed(const TrayState& stored, const ipc::State& message);

/// What the tray needs after a state message.
enum class TrayStep { Create, Rebuild, Nothing, Remove };

TrayStep plan_tray_step(bool has_tray, bool is_changed, bool wants_tray);

/// The number the launcher shows: the badge while show_badge is on, else 0.
std::uint32_t launcher_count(const TrayState& state);

/// The state a message leaves behind.
TrayState stored_state(const ipc::State& message);

}  // namespace tolvi
