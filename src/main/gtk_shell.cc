#include "main/gtk_shell.h"

#include "main/config.h"
#include "main/desktop_gio.h"

namespace tolvi {

void GtkShell::show_main_window() { tolvi::show_main_window(main_window_); }

void GtkShell::hide_main_window() { tolvi::hide_main_window(main_window_); }

bool GtkShell::is_main_window_visible() { return tolvi::is_main_window_visible(main_window_); }

void GtkShell::run_in_page(const std::string& script) { web_view_.run_script(script); }

void GtkShell::open_external(const std::string& url) { tolvi::open_external(url); }

void GtkShell::loop_started(AppState&) {}

bool GtkShell::can_close_to_tray(AppState&) {
  // Without a tray icon there is nothing to close to: a close quits.
  return false;
}

void GtkShell::start_permission_check(std::uint64_t request_id) {
  tolvi::start_permission_check(request_id, sender_);
}

// The notifications switch is the page's to honour; every note is shown.
void GtkShell::show_notification(const ipc::Notify& note) { notifications_.show(note); }

void GtkShell::apply_state(const ipc::State&, AppState&) {}

void GtkShell::start_installer(const UpdateStatus&) {}

void GtkShell::open_download_page() { tolvi::open_external(std::string(DOWNLOAD_PAGE)); }

void GtkShell::release_desktop_objects() {}

}  // namespace tolvi
