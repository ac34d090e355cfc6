#pragma once

#include <webkit2/webkit2.h>

#include "base/glib_ptr.h"

namespace tolvi {

/// Opens the desktop's file dialog through its portal for the page's file
/// inputs, where the desktop has the portal; GTK's dialog otherwise (see
/// file_dialog_step). Main thread only; a dialog still open when this goes
/// still answers its file input, and one that needs GTK's dialog after the
/// view has gone is cancelled.
class FileDialog {
 public:
  explicit FileDialog(WebKitWebView* view);
  FileDialog(const FileDialog&) = delete;
  FileDialog& operator=(const FileDialog&) = delete;

 private:
  SignalConnection file_chooser_;
};

}  // namespace tolvi
