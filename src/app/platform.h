#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/app.h"
#include "app/reports.h"
#include "desktop/autostart_posix.h"
#include "desktop/notification_permission_dbus.h"
#include "desktop/notifications_dbus.h"
#include "page/web_view_webkit.h"
#include "tray/tray_icon.h"
#include "window/main_window_gtk.h"

namespace tolvi {

/// Carries out handle_event's effects over the GTK window, the WebKit page,
/// the tray and the desktop, and gathers the facts it asks for; what comes of
/// an effect (no tray icon, the start at login's state) it reports as an
/// event, and decides nothing. It owns the tray icon and the notification
/// and permission workers' handles. Main thread only.
class Platform {
 public:
  /// `start_at_login` is none where there is no place for the entry (no
  /// home directory, or the executable's path is unknown).
  Platform(const MainWindow& main_window, WebView& web_view, AppReports reports,
           std::optional<StartAtLogin> start_at_login);

  /// What handle_event needs to know before it handles `event`.
  Facts facts_for(const AppLoopEvent& event) const;
  void carry_out(const Effect& effect);
  /// The tray item leaves the panel (its owed menu replies flushed, its
  /// picture files removed).
  void remove_tray() { tray_.reset(); }

 private:
  MainWindow main_window_;
  WebView& web_view_;
  AppReports reports_;
  std::unique_ptr<TrayIcon> tray_;
  NotificationService notifications_;
  PermissionService permissions_;
  std::function<void()> tray_unavailable_;
  std::function<void(DocumentId document, std::uint64_t id, bool is_on)> start_at_login_answered_;
  std::optional<StartAtLogin> start_at_login_;
};

}  // namespace tolvi
