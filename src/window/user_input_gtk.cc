#include "window/user_input_gtk.h"

namespace tolvi {
namespace {

/// Notes the moment and lets the event go on to the page.
gboolean note_input(GtkWidget*, GdkEvent*, gpointer data) {
  *static_cast<std::optional<Clock::time_point>*>(data) = Clock::now();
  return FALSE;
}

}  // namespace

UserInputWatch::UserInputWatch(const MainWindow& main_window, GtkWidget* content) {
  // Connected before the widgets' own handlers run (both signals run theirs
  // last), so input that the page takes counts too.
  connections_.connect(main_window.window, "key-press-event", G_CALLBACK(note_input), &last_input_);
  connections_.connect(content, "button-press-event", G_CALLBACK(note_input), &last_input_);
}

}  // namespace tolvi
