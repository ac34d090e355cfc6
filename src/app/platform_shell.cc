/*
 * Implements the Shell calls by forwarding each to a free function of the desktop, tray, window or
 * update code, or to the web view, notification and permission members. Calls that produce later
 * news, such as the update check and the installer, are given callbacks built from sender_ at the
 * moment of the call, and their results arrive as events instead of return values.
 */
#include "app/platform_shell.h"

#include "base/product.h"
#include "desktop/file_manager_dbus.h"
#include "desktop/open_external_gio.h"
#include "tray/launcher_dbus.h"
#include "tray/tray_indicator_gtk.h"
#include "update/installer_posix.h"
#include "update/update_checker_soup.h"

namespace tolvi {

// Inside the class this name finds the member first, so the free function needs the tolvi::
// prefix, here and in the methods below.
void PlatformShell::show_main_window(const std::string& activation_token) {
  tolvi::show_main_window(main_window_, activation_token);
}

void PlatformShell::hide_main_window() { tolvi::hide_main_window(main_window_); }

bool PlatformShell::is_main_window_visible() { return tolvi::is_main_window_visible(main_window_); }

void PlatformShell::run_in_page(const std::string& script) { web_view_.run_script(script); }

void PlatformShell::reply_in_page(DocumentId document, const std::string& script) {
  web_view_.run_reply(document, script);
}

std::unique_ptr<TrayIcon> PlatformShell::create_tray(const std::vector<MenuItem>& menu,
                                                     const std::string& label) {
  return create_indicator(menu, label);
}

// Without the prefix this would call itself without end, as the signatures are the same.
bool PlatformShell::tray_host_present() { return tolvi::tray_host_present(); }

void PlatformShell::publish_badge(std::uint32_t count) { tolvi::publish_badge(count); }

void PlatformShell::start_update_checker() {
  tolvi::start_update_checker(update_reports(sender_).offer_changed);
}

void PlatformShell::start_permission_check(std::uint64_t request_id, DocumentId document) {
  // The braces fill the request by position: the id first, then the document.
  permissions_.check({request_id, document});
}

// The notifications switch is the page's to honour; every note is shown.
void PlatformShell::show_notification(const ipc::Notify& note) { notifications_.show(note); }

void PlatformShell::show_download_notification(const event::DownloadEnded& download) {
  // Only the name, the path and whether the file was saved are passed on, in that order.
  notifications_.show_download({download.name, download.path, download.is_saved});
}

void PlatformShell::publish_download_progress(double fraction, bool is_visible) {
  tolvi::publish_progress(fraction, is_visible);
}

void PlatformShell::show_in_file_manager(const std::string& path,
                                         const std::string& activation_token) {
  tolvi::show_in_file_manager(path, activation_token);
}

void PlatformShell::start_installer(const UpdateStatus& status) {
  tolvi::start_installer(status, update_reports(sender_));
}

void PlatformShell::open_download_page() { tolvi::open_external(std::string(DOWNLOAD_PAGE)); }

}  // namespace tolvi
