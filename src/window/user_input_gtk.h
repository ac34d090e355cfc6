#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "base/glib_ptr.h"
#include "loop/event_loop.h"
#include "window/main_window_gtk.h"

namespace tolvi {

/// When the user last clicked or pressed a key in the main window: a key
/// press anywhere in it (the window sees every key first), a click in
/// `content` (the web view). What the page may do only at the user's own
/// act (save a file) asks this. Main thread only; the widgets are borrowed.
class UserInputWatch {
 public:
  UserInputWatch(const MainWindow& main_window, GtkWidget* content);
  UserInputWatch(const UserInputWatch&) = delete;
  UserInputWatch& operator=(const UserInputWatch&) = delete;

  /// The moment of the last click or key press; nullopt before the first.
  std::optional<Clock::time_point> last_input() const { return last_input_; }

 private:
  std::optional<Clock::time_point> last_input_;
  SignalConnections connections_;
};

}  // namespace tolvi
