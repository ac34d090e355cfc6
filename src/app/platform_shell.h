/*
 * Declares the Shell implementation that works on the real window, page and desktop. It keeps its
 * own MainWindow value but only a reference to the WebView, so the caller must keep the web view
 * alive for as long as the shell is used. The sender is shared out at construction among the
 * shell, the notifications and the permissions.
 */
#pragma once

#include "app/app.h"
#include "desktop/notification_permission_dbus.h"
#include "desktop/notifications_dbus.h"
#include "loop/event_queue.h"
#include "page/web_view_webkit.h"
#include "window/main_window_gtk.h"

namespace tolvi {

/// The Shell that handle_event drives in the running program: the GTK
/// window, the WebKit page and the desktop. Main thread only.
class PlatformShell final : public Shell {
 public:
  // The sender is copied twice and moved only into permissions_, the last member declared. Members
  // are initialised in declaration order, so moving permissions_ ahead of the others would leave
  // them copying a moved-from sender.
  PlatformShell(const MainWindow& main_window, WebView& web_view, LoopSender sender)
      : main_window_(main_window),
        web_view_(web_view),
        sender_(sender),
        notifications_(sender),
        permissions_(std::move(sender)) {}

  void show_main_window(const std::string& activation_token) override;
  void hide_main_window() override;
  bool is_main_window_visible() override;
  void run_in_page(const std::string& script) override;
  void reply_in_page(DocumentId document, const std::string& script) override;

  // The caller owns the returned icon; the shell keeps no pointer to it.
  std::unique_ptr<TrayIcon> create_tray(const std::vector<MenuItem>& menu,
                                        const std::string& label) override;
  bool tray_host_present() override;
  void publish_badge(std::uint32_t count) override;
  void start_update_checker() override;
  void start_permission_check(std::uint64_t request_id, DocumentId document) override;
  void show_notification(const ipc::Notify& note) override;
  void show_download_notification(const event::DownloadEnded& download) override;
  void publish_download_progress(double fraction, bool is_visible) override;
  void show_in_file_manager(const std::string& path, const std::string& activation_token) override;
  void start_installer(const UpdateStatus& status) override;
  void open_download_page() override;

 private:
  MainWindow main_window_;
  WebView& web_view_;
  LoopSender sender_;
  NotificationService notifications_;
  PermissionService permissions_;
};

}  // namespace tolvi
