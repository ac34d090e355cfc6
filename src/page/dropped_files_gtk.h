#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "page/dropped_files.h"

namespace tolvi {

/// Watches what drags carry onto a widget (the web view) alongside WebKit,
/// which asks each drag for its data as it comes over the view: the file
/// addresses, and whether the drop came from another program. Main thread
/// only; its handlers go with it.
class DropWatch {
 public:
  explicit DropWatch(GtkWidget* widget);
  DropWatch(const DropWatch&) = delete;
  DropWatch& operator=(const DropWatch&) = delete;

  /// The last drop onto the widget, once: its local files and whether
  /// another program dropped them (is_on_server_document left false, for
  /// the caller to say).
  DropSeen take_drop();

 private:
  /// The drag whose addresses are in offered_uris_.
  GObjectPtr<GdkDragContext> offered_;
  std::vector<std::string> offered_uris_;
  DropSeen dropped_;
  SignalConnections connections_;
};

/// Gives drop `id` of the document the files at `paths`: reads the regular
/// files among them without blocking and calls `run_in_world` once with the
/// dropped_files_script that hands them over, with no files when none could
/// be read or together they are too large (then said in one line on
/// standard error). Main thread only.
void complete_drop(std::uint64_t id, const std::vector<std::string>& paths,
                   std::function<void(const std::string&)> run_in_world);

}  // namespace tolvi
