#include "window/main_window_gtk.h"

#include <memory>

#include "base/glib_ptr.h"
#include "base/product.h"
#include "window/remembered_state.h"

namespace tolvi {

MainWindow build_main_window(std::function<void()> on_close_request) {
  MainWindow result;
  result.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(result.window), std::string(WINDOW_TITLE).c_str());
  gtk_window_set_default_size(GTK_WINDOW(result.window), DEFAULT_WIDTH, DEFAULT_HEIGHT);
  GdkGeometry hints{};
  hints.min_width = MIN_WIDTH;
  hints.min_height = MIN_HEIGHT;
  gtk_window_set_geometry_hints(GTK_WINDOW(result.window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  result.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(result.window), result.box);

  // The handler and its callback belong to the window, which lives until
  // exit: the window's closure deletes the callback when the window goes.
  using CloseCallback = std::function<void()>;
  auto callback = std::make_unique<CloseCallback>(std::move(on_close_request));
  g_signal_connect_data(
      result.window, "delete-event",
      G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        (*static_cast<CloseCallback*>(data))();
        return TRUE;  // never let GTK destroy the window
      }),
      callback.release(),
      [](gpointer data, GClosure*) { delete_callback_data<CloseCallback>(data); }, GConnectFlags{});

  // Shown by its owner once the page is loading: realizing the window costs
  // time the web processes can use to start.
  gtk_widget_show(result.box);
  return result;
}

void show_main_window(const MainWindow& main_window, const std::string& activation_token) {
  GtkWindow* window = GTK_WINDOW(main_window.window);
  GdkWindow* gdk_window = gtk_widget_get_window(main_window.window);
  const bool was_minimised =
      gdk_window != nullptr && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  const bool was_shown = gtk_widget_get_visible(main_window.window) && !was_minimised;
  const bool has_token = !activation_token.empty();
  // Before the window is mapped and presented, where GTK uses it: on X11 it
  // takes the user time from a "_TIME<n>" ending and ends the launcher's
  // startup sequence once the window is mapped; on Wayland presenting asks
  // the compositor to activate the window with the token.
  if (has_token) gtk_window_set_startup_id(window, activation_token.c_str());
  gtk_widget_show(main_window.window);
  gtk_window_deiconify(window);
  // A token is the desktop's leave to take the focus, hidden window or not.
  if (was_shown || has_token) gtk_window_present(window);
}

void hide_main_window(const MainWindow& main_window) { gtk_widget_hide(main_window.window); }

void end_startup_feedback() { gdk_notify_startup_complete(); }

bool is_main_window_visible(const MainWindow& main_window) {
  return gtk_widget_get_visible(main_window.window);
}

}  // namespace tolvi
