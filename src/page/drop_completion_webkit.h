#pragma once

#include <memory>
#include <string>

#include "base/glib_ptr.h"
#include "page/dropped_files_gtk.h"
#include "page/shell_world_webkit.h"

namespace tolvi {

/// Completes the drops of files from other programs that the shell's world
/// holds back, WebKit having given them no files: watches what drags carry
/// onto `view`, and hands the files another program dropped onto a document
/// of the server at `server_address` to the document that holds the drop
/// (see files_to_hand_over); every drop is answered, with no files when
/// there are none to give. Main thread only; the view and the web view that
/// gave `world` must outlive this. A read still under way when this goes
/// answers no one.
class DropCompletion {
 public:
  DropCompletion(WebKitWebView* view, std::string server_address, ShellWorld world);
  DropCompletion(const DropCompletion&) = delete;
  DropCompletion& operator=(const DropCompletion&) = delete;

 private:
  void dropped(std::uint64_t id);

  WebKitWebView* view_;
  std::string server_address_;
  ShellWorld world_;
  /// What drags carry onto the view.
  DropWatch drops_;
  /// Reads the files of the drops, one drop after the other.
  DroppedFilesReader reader_;
  SignalConnections connections_;
};

}  // namespace tolvi
