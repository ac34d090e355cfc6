#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/glib_ptr.h"
#include "downloads/admission.h"
#include "downloads/download.h"
#include "downloads/user_acts.h"
#include "window/main_window_gtk.h"
#include "window/question_bar_gtk.h"
#include "window/user_input_gtk.h"

namespace tolvi {

/// Saves the downloads the page starts (an attachment, an <a download>, a
/// blob: or data: address) into the user's download folder under a safe,
/// free name, never replacing a file. Whose a download is follows what led
/// to it (UserActs): the navigation the user's click started, or a click or
/// key press nothing else took. The page's own are let through as
/// DownloadAdmission decides, the window asking the user (QuestionBar)
/// whether the page may save several files; at most MAX_RUNNING_DOWNLOADS
/// write at once, the user's first. A download that may not write yet
/// (held, or waiting its turn) gives up its response and its connection
/// where it can be asked for again (a plain GET over HTTP), so that what
/// the page piles up never keeps the user's own from the server; it is
/// asked for again when its turn comes. Each download is written into a
/// hidden folder of its own beside its destination, under a short fixed
/// name, and moved to its name only once complete, so no partial file ever
/// carries it; one that would leave the disk short of space, counting what
/// the running ones still have to write, fails, and so does one that
/// receives nothing for DOWNLOAD_STALL_LIMIT. A failed or cancelled
/// download, and any still running when this goes (at quit), leave nothing
/// behind; so does a killed run, whose folders the next start removes.
/// Reports the progress for the launcher and each end for its notification
/// (none for a download the user blocked). Main thread only.
class Downloads {
 public:
  /// Removes the hidden folders an earlier run left in the download folder:
  /// made by the one instance only. `content` is the web view's widget,
  /// where the user's clicks count.
  Downloads(WebKitWebContext* context, DownloadReports reports, const MainWindow& main_window,
            GtkWidget* content);
  /// Cancels the downloads under way and removes what they had written.
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  /// WebKit let a navigation to `uri` go at `at` that the user's own act
  /// started: a download it leads to is the user's.
  void user_navigated(std::string uri, Clock::time_point at);

  /// One download under way (defined in the implementation).
  struct Active;

 private:
  void started(WebKitDownload* download);
  /// Follows `download`'s signals as `active`'s.
  void attach(Active& active, WebKitDownload* download);
  /// Lets a download that may not write yet go, to be asked for again when
  /// its turn comes, where that gives the same file.
  void set_aside(Active& active);
  void request_again(Active& active);
  /// What the downloads writing now still have to write, in all.
  std::uint64_t running_still_to_write() const;
  void watch_stalls();
  void fail_stalled();
  bool decide_destination(Active& active, const char* suggested);
  void begin_writing(Active& active);
  void received(Active& active, std::uint64_t bytes);
  void progressed(Active& active);
  void finished(Active& active);
  /// Ends `active` as failed for want of space.
  void fail_short_of_space(Active& active);
  void carry_out(const AdmissionSteps& steps);
  void report_progress(const std::optional<LauncherProgress>& progress);

  DownloadReports reports_;
  DownloadsUnderWay under_way_;
  DownloadAdmission admission_;
  UserActs acts_;
  StallWatch stalls_;
  GSourcePtr stall_timer_;
  UserInputWatch user_input_;
  QuestionBar question_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Active>> active_;
  WebKitWebView* view_ = nullptr;
  /// The download being asked for again, while WebKit may report its start.
  Active* requesting_again_ = nullptr;
  SignalConnections connections_;
};

}  // namespace tolvi
