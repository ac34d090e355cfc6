#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loop/event_loop.h"

namespace tolvi {

/// A notification the page asks for: its title and body, and the assistant
/// that a click on it opens.
struct PageNotification {
  std::string title;
  std::string body;
  std::string bot;
  bool operator==(const PageNotification&) const = default;
};

/// The arguments of one org.freedesktop.Notifications.Notify call, in the
/// order the call takes them; the bus adapter packs them as they are.
struct NotificationFields {
  std::string app_name;
  /// The id of the notification this one replaces on screen; 0 for a new one.
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  /// Pairs of action key and label.
  std::vector<std::string> actions;
  /// The hints, sent in this order: "desktop-entry", "suppress-sound".
  std::string desktop_entry;
  bool suppress_sound = false;
  /// In milliseconds; -1 leaves it to the notification service.
  std::int32_t expire_timeout = 0;

  bool operator==(const NotificationFields&) const = default;
};

/// The Notify arguments for the page's `note`, replacing `replaces_id`. The
/// notification carries the product's name and the desktop entry's icon,
/// offers the default action (a click on it opens the assistant), makes no
/// sound and stays as long as the service likes. A bus string ends at its
/// first NUL byte, so the title and body are cut there.
NotificationFields notification_fields(const PageNotification& note, std::uint32_t replaces_id);

/// A download that has ended, as its notification tells of it: saved as
/// `path` (file name `name`), or failed (`path` empty, `name` the name it
/// would have had, `failure` why, when known, for the log).
struct DownloadNotice {
  std::string name;
  std::string path;
  bool is_saved = false;
  std::string failure{};
  /// Failed because the download folder's disk is (nearly) full: the one
  /// reason the notification gives, since the user can do something about it.
  bool is_short_of_space = false;
  bool operator==(const DownloadNotice&) const = default;
};

/// Where the notification worker reports clicks: called on its thread, so
/// an implementation only hands the click on. `activation_token` is the one
/// the service sent with the click; empty when none.
struct NotificationReports {
  /// A page notification was clicked: open assistant `bot`.
  std::function<void(std::string bot, std::string activation_token)> bot_clicked;
  /// A saved download's notification was clicked: show the file at `path`.
  std::function<void(std::string path, std::string activation_token)> download_clicked;
};

/// The Notify arguments that tell of a download: saved as the file `name`
/// (a click on it shows the file), or failed, with the reason in the body
/// when it is the lack of free space. Like the page's notifications it
/// carries the product's name and icon and makes no sound.
NotificationFields download_notification_fields(std::string_view name, bool is_saved,
                                                bool is_short_of_space = false);

/// Downloads saved within this time of each other are told in one
/// notification, which each one updates.
inline constexpr std::chrono::seconds SAVED_DOWNLOADS_WINDOW{5};

/// At most this many file names are listed in the notification of several
/// saved downloads: the newest.
inline constexpr std::size_t MAX_NAMES_LISTED = 5;

/// The Notify arguments of the one notification that tells of the saved
/// downloads `names` (oldest first), replacing `replaces_id`: for one, as
/// download_notification_fields; for several, "<n> Downloads abgeschlossen"
/// with the newest names, one a line. A click shows the newest file.
NotificationFields saved_downloads_fields(const std::vector<std::string>& names,
                                          std::uint32_t replaces_id);

/// `text` as notification markup reads it as plain text: "&", "<", ">",
/// and both quotes as entities. For servers that list "body-markup" among
/// their capabilities, every body is sent this way.
std::string markup_escaped(std::string_view text);

/// The page's answer to a notification permission request: "granted" when
/// the notification service answered, else "unsupported".
std::string_view permission_answer(bool service_answered);

/// The key of a notification's default action: a click on the notification
/// itself.
inline constexpr std::string_view DEFAULT_ACTION = "default";

/// What a click on a notification opens: an assistant, or (for a saved
/// download) a file to show in the file manager.
struct NotificationClick {
  std::string bot;
  /// The activation token the service sent just before the click, for
  /// showing the window; empty when it sent none.
  std::string activation_token;
  /// The saved download's path; empty for an assistant's notification.
  std::string file{};
  bool operator==(const NotificationClick&) const = default;
};

/// The shell's notifications as the desktop knows them, in one place:
///  - per assistant, the id the desktop returned for its last notification,
///    so that a newer one replaces it on screen. Overwritten by the
///    assistant's next notification, and dropped only when the service that
///    gave the id leaves the bus: a restarted service counts its ids anew,
///    and an old id would make it replace some other notification;
///  - per id, the notifications on screen that a click may still open. A
///    replacement keeps its id, so it takes the place of the notification it
///    replaces and one click opens the assistant once. Signals count only
///    from the connection that answered Notify.
/// A service that leaves the bus takes both along, so nothing grows across
/// restarts of the service. In the shell only the notification worker
/// thread uses it; every call locks for one lookup or one change only, never
/// across a bus call, so it stays correct for any number of threads.
class ShownNotifications {
 public:
  /// 0 when the assistant has no notification yet (0 asks for a new one).
  std::uint32_t replaces_id(const std::string& bot) const;
  /// `service` (the unique bus name of the service that answered Notify)
  /// shows notification `id` for `bot`: a new one, or a replacement, which
  /// starts without a token.
  void shown(std::uint32_t id, const std::string& bot, const std::string& service = {});
  /// `service` shows notification `id` of the saved download `file`: a
  /// click shows the file. It replaces no assistant's notification.
  void shown_file(std::uint32_t id, const std::string& file, const std::string& service);
  /// ActivationToken: kept for the click on that notification, which the
  /// service sends right after it. An invalid token (see
  /// is_valid_activation_token) counts as none.
  void activation_token(std::uint32_t id, std::string token, const std::string& sender);
  /// ActionInvoked: the assistant to open for a click (DEFAULT_ACTION), if
  /// any, with the token kept for that notification. Any signal from the
  /// service about a waiting id ends the wait, and its token goes with it.
  std::optional<NotificationClick> clicked(std::uint32_t id, const std::string& key,
                                           const std::string& sender);
  /// NotificationClosed: the notification is gone; nothing opens. Its id
  /// still serves the assistant's next notification.
  void closed(std::uint32_t id, const std::string& sender);
  /// The connection `service` (a unique bus name) has left the bus: none of
  /// its notifications can be clicked any more, and its ids mean nothing to
  /// the next one.
  void service_gone(const std::string& service);

  /// The saved downloads that the notification of the one called `name`,
  /// saved at `now`, is to tell of (oldest first, this one last), and the
  /// id of the notification it updates: that of the downloads saved before
  /// it within SAVED_DOWNLOADS_WINDOW of each other, while it is on screen
  /// (0 for a new one).
  struct SavedDownloads {
    std::vector<std::string> names;
    std::uint32_t replaces_id = 0;
    bool operator==(const SavedDownloads&) const = default;
  };
  SavedDownloads saved_download(const std::string& name, Clock::time_point now) const;
  /// `service` shows notification `id` for the saved downloads `names`
  /// (from saved_download), the newest saved as `file` at `now`: a click on
  /// it shows that file, and the next download saved soon after updates it.
  void shown_saved(std::uint32_t id, std::vector<std::string> names, const std::string& file,
                   const std::string& service, Clock::time_point now);

 private:
  struct Shown {
    std::uint32_t id;
    std::string service;
  };
  struct Waiter {
    std::string bot;
    std::string service;
    std::string activation_token{};
    std::string file{};
  };
  /// The notification of the last saved downloads, while it may be updated.
  struct SavedGroup {
    std::uint32_t id = 0;
    std::string service;
    std::vector<std::string> names;
    Clock::time_point last_saved{};
  };
  mutable std::mutex mutex_;
  std::map<std::string, Shown> last_by_bot_;
  std::map<std::uint32_t, Waiter> waiting_;
  std::optional<SavedGroup> saved_group_;
};

}  // namespace tolvi
