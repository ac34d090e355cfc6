#pragma once

#include "base/glib_ptr.h"
#include "page/shell_world_webkit.h"

namespace tolvi {

/// Answers the pastes the shell's world holds back, WebKit having given them
/// nothing, with the clipboard's text or picture or without (see
/// complete_paste); each answer goes to the document that pasted, or
/// nowhere. Main thread only; the web view that gave `world` must outlive
/// this.
class PasteCompletion {
 public:
  explicit PasteCompletion(ShellWorld world);
  PasteCompletion(const PasteCompletion&) = delete;
  PasteCompletion& operator=(const PasteCompletion&) = delete;

 private:
  ShellWorld world_;
  SignalConnections connections_;
};

}  // namespace tolvi
