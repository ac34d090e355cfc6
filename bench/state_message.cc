// Main-thread time of one state message with 50 assistants: its decoding,
// the change test, the tray menu with its 50 pictures rebuilt and handed to
// the indicator, the label, and the launcher signal. Prints figures; run it
// through state_message.sh, which provides a display, a bus and a tray host.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <variant>
#include <vector>

#include "app/app.h"
#include "desktop/launcher_dbus.h"
#include "tray/tray_icon.h"
#include "tray/tray_indicator_gtk.h"

namespace {

/// Carries out the effects a state message has, with the real tray icon and
/// launcher signal; the others cannot come of a state message.
void carry_out(const tolvi::Effects& effects, std::unique_ptr<tolvi::TrayIcon>& tray) {
  for (const tolvi::Effect& effect : effects) {
    if (const auto* show = std::get_if<tolvi::effect::ShowTray>(&effect)) {
      tray = tolvi::create_indicator(show->menu, show->label, [](const std::string&) {});
    } else if (const auto* menu = std::get_if<tolvi::effect::SetTrayMenu>(&effect)) {
      if (tray) tray->set_menu(menu->menu);
    } else if (const auto* label = std::get_if<tolvi::effect::SetTrayLabel>(&effect)) {
      if (tray) tray->set_label(label->label);
    } else if (const auto* badge = std::get_if<tolvi::effect::PublishBadge>(&effect)) {
      tolvi::publish_badge(badge->count);
    } else if (std::holds_alternative<tolvi::effect::RemoveTray>(effect)) {
      tray.reset();
    }
  }
}

std::string flag(bool value) { return value ? "true" : "false"; }

/// The page's state message with `bots` assistants and the badge `badge`.
std::string state_with(int bots, std::uint32_t badge) {
  std::string list;
  for (int i = 0; i < bots; ++i) {
    char color[8];
    std::snprintf(color, sizeof(color), "#%02x%02x%02x", (i * 37) & 255, (i * 91) & 255,
                  (i * 53) & 255);
    if (!list.empty()) list += ",";
    list += R"({"id":"bot-)" + std::to_string(i) + R"(","name":"Assistant )" + std::to_string(i) +
            R"(","color":")" + color + R"(","unread":)" + flag(i % 3 == 0) + R"(,"running":)" +
            flag(i % 5 == 0) + "}";
  }
  return R"({"type":"state","bots":[)" + list + R"(],"badge":)" + std::to_string(badge) +
         R"(,"notifications":true,"tray":true,"show_badge":true})";
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "state_message: no display\n");
    return 1;
  }
  std::unique_ptr<tolvi::TrayIcon> tray;
  tolvi::AppState state = tolvi::initial_app_state(tolvi::Clock::now());
  tolvi::LoopControl control;
  const auto facts = [&tray] {
    return tolvi::Facts{.is_window_visible = true, .has_tray = tray != nullptr};
  };
  carry_out(
      tolvi::handle_event(tolvi::loop::Started{}, state, facts(), control, tolvi::Clock::now()),
      tray);
  if (!tray) {
    std::fprintf(stderr, "state_message: no tray icon\n");
    return 1;
  }
  std::vector<double> ms;
  for (int round = 0; round < 40; ++round) {
    // Alternate the badge so that every message counts as changed.
    const tolvi::AppEvent message =
        tolvi::event::PageMessage{state_with(50, static_cast<std::uint32_t>(round % 2 + 1))};
    const auto start = std::chrono::steady_clock::now();
    carry_out(tolvi::handle_event(message, state, facts(), control, tolvi::Clock::now()), tray);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    // Let the indicator export the menu, as the running loop would.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "state message with 50 bots, main thread: median %.2f ms, min %.2f ms, max %.2f ms"
      " (%zu messages)\n",
      ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
  return 0;
}
