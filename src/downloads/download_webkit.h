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
#include "window/main_window_gtk.h"
#include "window/question_bar_gtk.h"
#include "window/user_input_gtk.h"

namespace tolvi {

/// Saves the downloads the page starts (an attachment, an <a download>, a
/// blob: or data: address) into the user's download folder under a safe,
/// free name, never replacing a file. A download counts as the user's when
/// it starts just after a click or key press in the window; the page's own
/// are let through as DownloadAdmission decides, the window asking the user
/// (QuestionBar) whether the page may save several files; at most
/// MAX_RUNNING_DOWNLOADS write at once. Each download is written into a
/// hidden folder of its own beside its destination, under a short fixed
/// name, and moved to its name only once complete, so no partial file ever
/// carries it; one that would leave the disk short of space fails. A
/// failed or cancelled download, and any still running when this goes (at
/// quit), leave nothing behind; so does a killed run, whose folders the
/// next start removes. Reports the progress for the launcher and each end
/// for its notification (none for a download the user blocked). Main
/// thread only.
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

  /// One download under way (defined in the implementation).
  struct Active;

 private:
  void started(WebKitDownload* download);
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
  UserInputWatch user_input_;
  QuestionBar question_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Active>> active_;
  SignalConnections connections_;
};

}  // namespace tolvi
