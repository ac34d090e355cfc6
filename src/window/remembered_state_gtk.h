#pragma once

#include <gtk/gtk.h>

#include "base/glib_ptr.h"
#include "window/remembered_state.h"

namespace tolvi {

/// Gives the main window the size and maximised state a run left, and follows
/// them through this run. The size kept is the last one the window had while
/// neither maximised, full-screen nor tiled, so that a window ended maximised
/// comes back to its old size when the user unmaximises it. Main thread only;
/// the window must outlive this.
class WindowMemory {
 public:
  /// Call before the window is first shown.
  WindowMemory(GtkWidget* window, const RememberedState& state);
  WindowMemory(const WindowMemory&) = delete;
  WindowMemory& operator=(const WindowMemory&) = delete;

  /// `state` with the window's part replaced by the window as it is now.
  RememberedState current(RememberedState state) const;

 private:
  GtkWidget* window_;
  int width_ = 0;
  int height_ = 0;
  bool is_maximized_;
  SignalConnection size_allocated_;
  SignalConnection state_changed_;
};

}  // namespace tolvi
