#include "window/user_input_gtk.h"

namespace tolvi {
namespace {

/// Notes the moment and lets the event go on to the page.
gboolean note_input(GtkWidget*, GdkEvent* event, gpointer data) {
  // A double click arrives as a second press plus a 2BUTTON_PRESS: one act
  // per press.
  if (event->type != GDK_KEY_PRESS && event->type != GDK_BUTTON_PRESS) return FALSE;
  static_cast<UserInputWatch*>(data)->noted(event, Clock::now());
  return FALSE;
}

}  // namespace

UserInputWatch::UserInputWatch(const MainWindow& main_window, GtkWidget* content,
                               std::function<void(Clock::time_point)> acted)
    : acted_(std::move(acted)) {
  // Connected before the widgets' own handlers run (both signals run theirs
  // last), so input that the page takes counts too.
  connections_.connect(main_window.window, "key-press-event", G_CALLBACK(note_input), this);
  connections_.connect(content, "button-press-event", G_CALLBACK(note_input), this);
}

void UserInputWatch::noted(const GdkEvent* event, Clock::time_point at) {
  // A key the page leaves alone comes back from the web view to the window
  // a second time, the same event: one press is one act.
  const SeenInput seen{event->type, gdk_event_get_time(event),
                       event->type == GDK_KEY_PRESS ? event->key.keyval : event->button.button};
  if (last_seen_ && *last_seen_ == seen) return;
  last_seen_ = seen;
  last_input_ = at;
  if (acted_) acted_(at);
}

}  // namespace tolvi
