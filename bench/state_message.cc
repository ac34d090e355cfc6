// Main-thread time of one state message with 50 assistants: the change
// test, the tray menu with its 50 pictures rebuilt and handed to the
// indicator, the label, and the launcher signal. Prints figures; run it
// through state_message.sh, which provides a display, a bus and a tray host.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/app.h"
#include "tray/launcher_dbus.h"
#include "tray/menu_gtk.h"
#include "tray/tray_indicator_gtk.h"

namespace {

/// The platform pieces a state message touches, the real ones.
class BenchShell final : public tolvi::Shell {
 public:
  void show_main_window(const std::string&) override {}
  void hide_main_window() override {}
  bool is_main_window_visible() override { return true; }
  void run_in_page(const std::string&) override {}
  void reply_in_page(tolvi::DocumentId, const std::string&) override {}
  std::unique_ptr<tolvi::TrayIcon> create_tray(const std::vector<tolvi::MenuItem>& menu,
                                               const std::string& label) override {
    return tolvi::create_indicator(menu, label);
  }
  bool tray_host_present() override { return tolvi::tray_host_present(); }
  void publish_badge(std::uint32_t count) override { tolvi::publish_badge(count); }
  void start_update_checker() override {}
  void start_permission_check(std::uint64_t, tolvi::DocumentId) override {}
  void show_notification(const tolvi::ipc::Notify&) override {}
  void show_download_notification(const tolvi::event::DownloadEnded&) override {}
  void publish_download_progress(double, bool) override {}
  void show_in_file_manager(const std::string&, const std::string&) override {}
  void start_installer(const tolvi::UpdateStatus&) override {}
  void open_download_page() override {}
};

tolvi::ipc::State state_with(int bots, std::uint32_t badge) {
  tolvi::ipc::State state{{}, badge, true, true, true};
  for (int i = 0; i < bots; ++i) {
    char color[8];
    std::snprintf(color, sizeof(color), "#%02x%02x%02x", (i * 37) & 255, (i * 91) & 255,
                  (i * 53) & 255);
    state.bots.push_back({"bot-" + std::to_string(i), "Assistant " + std::to_string(i), color,
                          i % 3 == 0, i % 5 == 0});
  }
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "state_message: no display\n");
    return 1;
  }
  tolvi::install_menu_activation_hook([](const std::string&) {});
  BenchShell shell;
  tolvi::AppState state = tolvi::initial_app_state(tolvi::Clock::now());
  tolvi::LoopControl control;
  tolvi::handle_event(tolvi::loop::Started{}, state, control, shell, tolvi::Clock::now());
  if (!state.tray) {
    std::fprintf(stderr, "state_message: no tray icon\n");
    return 1;
  }
  std::vector<double> ms;
  for (int round = 0; round < 40; ++round) {
    // Alternate the badge so that every message counts as changed.
    const tolvi::ipc::State message = state_with(50, static_cast<std::uint32_t>(round % 2 + 1));
    const auto start = std::chrono::steady_clock::now();
    tolvi::apply_state(message, state, shell);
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
