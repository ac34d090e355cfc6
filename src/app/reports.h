#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/app_event.h"
#include "desktop/instance_request.h"
#include "desktop/notification_permission.h"
#include "desktop/notifications.h"
#include "downloads/download.h"
#include "page/page_reports.h"
#include "tray/tray_menu.h"
#include "update/update_status.h"

namespace tolvi {

/// The one place where the reports of the rooms below become events: each
/// room is given its callbacks from here, and each callback posts one
/// AppEvent through `sender`. Posts from any thread are safe; a post after
/// the loop has ended is dropped.
struct AppReports {
  AppSender sender;

  PageReports page() const;
  /// The page started (true) or stopped (false) recording from the
  /// microphone.
  std::function<void(bool is_in_use)> microphone_changed() const;
  DownloadReports downloads() const;
  NotificationReports notifications() const;
  PermissionReports permissions() const;
  UpdateReports updates() const;
  MenuActivation tray_menu() const;
  /// No tray icon could be made.
  std::function<void()> tray_unavailable() const;
  /// Whether tolvi starts at login, for request `id` of document `document`.
  std::function<void(DocumentId document, std::uint64_t id, bool is_on)> start_at_login_answered()
      const;
  /// The window's close request.
  std::function<void()> close_requested() const;
  /// A second start's "show", with the link it handed over: false once the
  /// loop has ended.
  std::function<bool(HandOver hand_over)> show_requested() const;
};

}  // namespace tolvi
