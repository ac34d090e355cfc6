#include "window/remembered_state_gtk.h"

#include <algorithm>

namespace tolvi {
namespace {

/// States in which the window manager sets the size, not the user.
constexpr int MANAGED_SIZE = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                             GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_TOP_TILED |
                             GDK_WINDOW_STATE_BOTTOM_TILED | GDK_WINDOW_STATE_LEFT_TILED |
                             GDK_WINDOW_STATE_RIGHT_TILED;

/// The work area of the monitor a new window opens on: the primary one where
/// the display names it (X11), else the first. {0, 0} when there is none.
WindowSize first_work_area(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

}  // namespace

WindowMemory::WindowMemory(GtkWidget* window, const RememberedState& state)
    : window_(window), is_maximized_(state.is_maximized) {
  const WindowSize size = fit_to_work_area({state.width, state.height}, first_work_area(window_));
  width_ = size.width;
  height_ = size.height;
  gtk_window_set_default_size(GTK_WINDOW(window_), width_, height_);
  // Before the window is mapped this only asks for the state; the window
  // manager grants it when it maps the window.
  if (is_maximized_) gtk_window_maximize(GTK_WINDOW(window_));

  size_allocated_ = SignalConnection(
      window_, g_signal_connect(window_, "size-allocate",
                                G_CALLBACK(+[](GtkWidget* widget, GdkRectangle*, gpointer data) {
                                  auto* self = static_cast<WindowMemory*>(data);
                                  GdkWindow* gdk_window = gtk_widget_get_window(widget);
                                  if (gdk_window == nullptr ||
                                      (gdk_window_get_state(gdk_window) & MANAGED_SIZE) != 0) {
                                    return;
                                  }
                                  gtk_window_get_size(GTK_WINDOW(widget), &self->width_,
                                                      &self->height_);
                                }),
                                this));
  state_changed_ = SignalConnection(
      window_,
      g_signal_connect(window_, "window-state-event",
                       G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) {
                         // A hidden window keeps the state it had when shown:
                         // window managers drop the state of a withdrawn window.
                         if ((event->new_window_state & GDK_WINDOW_STATE_WITHDRAWN) == 0) {
                           static_cast<WindowMemory*>(data)->is_maximized_ =
                               (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                         }
                         return FALSE;
                       }),
                       this));
}

RememberedState WindowMemory::current(RememberedState state) const {
  state.width = width_;
  state.height = height_;
  state.is_maximized = is_maximized_;
  return state;
}

}  // namespace tolvi
