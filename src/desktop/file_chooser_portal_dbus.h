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

/// Whether the session bus has the desktop portal, running or ready to be
/// started by the bus. Asks the bus and waits for it. Main thread only.
bool has_file_chooser_portal();

/// Opens the desktop's file dialog through the portal's FileChooser.OpenFile
/// without waiting; `answered` gets the chosen files' URIs once the user has
/// chosen, or none when the dialog was cancelled or the portal failed (said
/// in one line on standard error). Main thread only.
void open_file_through_portal(const FileChooserAsk& ask,
                              std::function<void(std::vector<std::string> uris)> answered);

}  // namespace tolvi
