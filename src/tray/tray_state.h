#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvi {

/// One assistant as the page reports it in a state message.
struct TrayBot {
  std::string id;
  std::string name;
  std::string color;
  bool unread = false;
  bool running = false;

  bool operator==(const TrayBot&) const = default;
};

/// The assistant list and switches as the page's state message reports them.
/// A state message is decoded only when it names every field, so a decoded
/// report never falls back on these defaults: they are all off so that a
/// report built by hand turns on just what it names. (TrayState's defaults,
/// which differ, are what the shell shows before the first message.)
struct AssistantReport {
  std::vector<TrayBot> bots;
  std::uint32_t badge = 0;
  bool are_notifications_on = false;
  bool wants_tray = false;
  bool shows_badge = false;
  bool operator==(const AssistantReport&) const = default;
};

/// The shell's copy of the page's assistant list and switches. Before the
/// page's first state message the tray icon is shown from start-up, with the
/// notifications switch on and the badge shown (at 0). That matches the
/// first message of a page with no assistants, nothing unread and its
/// switches on, so such a message is no change (is_changed) and the tray
/// made at start-up is not rebuilt.
struct TrayState {
  std::vector<TrayBot> bots;
  std::uint32_t badge = 0;
  bool are_notifications_on = true;
  bool wants_tray = true;
  bool shows_badge = true;

  bool operator==(const TrayState&) const = default;
};

/// True when `message` changes what the tray shows: the assistants (count,
/// order or any field), or else the badge or the notifications switch. The
/// tray and badge switches alone are no change.
bool is_changed(const TrayState& stored, const AssistantReport& message);

/// What the tray needs after a state message.
enum class TrayStep { Create, Rebuild, Nothing, Remove };

TrayStep plan_tray_step(bool has_tray, bool is_changed, bool wants_tray);

/// The number the launcher shows: the badge while it is to be shown, else 0.
std::uint32_t launcher_count(const TrayState& state);

/// The state a message leaves behind.
TrayState stored_state(const AssistantReport& message);

}  // namespace tolvi
