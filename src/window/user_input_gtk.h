#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "base/glib_ptr.h"
#include "loop/event_loop.h"
#include "window/main_window_gtk.h"

namespace tolvi {

/// When the user last clicked or pressed a key in the main window: a key
/// press anywhere in it (the window sees every key first), a click in
/// `content` (the web view). What the page may do only at the user's own
/// act (save a file) asks this, or hears of each act through `acted`. Main
/// thread only; the widgets are borrowed.
class UserInputWatch {
 public:
  UserInputWatch(const MainWindow& main_window, GtkWidget* content,
                 std::function<void(Clock::time_point)> acted = {});
  UserInputWatch(const UserInputWatch&) = delete;
  UserInputWatch& operator=(const UserInputWatch&) = delete;

  /// The moment of the last click or key press; nullopt before the first.
  std::optional<Clock::time_point> last_input() const { return last_input_; }

  /// A click or key press at `at` (called from the widgets' signals).
  void noted(const GdkEvent* event, Clock::time_point at);

 private:
  /// What tells one press from another.
  struct SeenInput {
    GdkEventType type;
    guint32 time;
    guint key_or_button;
    bool operator==(const SeenInput&) const = default;
  };
  std::optional<SeenInput> last_seen_;
  std::optional<Clock::time_point> last_input_;
  std::function<void(Clock::time_point)> acted_;
  SignalConnections connections_;
};

}  // namespace tolvi
