#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/file_chooser_portal.h"

namespace tolvi {

/// What the page's file input asks the desktop's file dialog for.
struct FileChooserAsk {
  /// The window the dialog belongs to ("x11:<hex id>"), or "".
  std::string parent_window;
  std::string title;
  bool is_multiple = false;
  /// The MIME types the input accepts; empty for any file.
  std::vector<std::string> mime_types;
};

/// Opens the desktop's file dialog through the portal's FileChooser.OpenFile
/// without waiting; `answered` gets how it ended once the user has chosen or
/// cancelled, or at once when the call fails (no portal, or one without a
/// file chooser), which it says nothing about. Main thread only.
void open_file_through_portal(const FileChooserAsk& ask,
                              std::function<void(PortalReply reply)> answered);

}  // namespace tolvi
