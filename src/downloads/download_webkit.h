#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/glib_ptr.h"
#include "downloads/download.h"

namespace tolvi {

/// Saves every download the page starts (an attachment, an <a download>, a
/// blob: or data: address) into the user's download folder under a safe,
/// free name, never replacing a file. Each download is written into a
/// hidden folder of its own beside its destination and moved to its name
/// only once complete, so no partial file ever carries it; a failed or
/// cancelled download, and any still running when this goes (at quit),
/// leave nothing behind. Reports the progress for the launcher and each end
/// for its notification. Main thread only.
class Downloads {
 public:
  Downloads(WebKitWebContext* context, DownloadReports reports);
  /// Cancels the downloads under way and removes what they had written.
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  /// One download under way (defined in the implementation).
  struct Active;

 private:
  void started(WebKitDownload* download);
  bool decide_destination(Active& active, const char* suggested);
  void progressed(Active& active);
  void finished(Active& active);
  void report_progress(const std::optional<LauncherProgress>& progress);

  DownloadReports reports_;
  DownloadsUnderWay under_way_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Active>> active_;
  SignalConnections connections_;
};

}  // namespace tolvi
