#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace tolvi {

/// The one top-level window. GTK owns the widgets; the window is created once
/// and only destroyed at exit, so the pointers stay valid for the whole run.
struct MainWindow {
  GtkWidget* window = nullptr;
  /// The vertical box the web view is packed into.
  GtkWidget* box = nullptr;
};

/// Creates the window ("Tolvi", 1280 x 820, at least 420 x 560), not yet
/// shown. A close request never destroys it: `on_close_request` decides
/// instead.
MainWindow build_main_window(std::function<void()> on_close_request);

/// Makes the window visible and de-iconifies it; gives it the focus only if
/// it was already shown and not minimised, or when `activation_token` (a
/// Wayland activation token or an X11 startup id, validated; empty for none)
/// shows that the user asked for it. GTK hands the token to the compositor
/// (xdg_activation_v1) or, on X11, takes the user time from a token that
/// ends in "_TIME<n>".
void show_main_window(const MainWindow& main_window, const std::string& activation_token);
void hide_main_window(const MainWindow& main_window);
/// Tells the launcher that this start is complete without a window shown
/// (GTK says so itself when a window first shows), so that its busy cursor
/// or spinner ends.
void end_startup_feedback();
/// Hidden windows are not visible; minimised ones are.
bool is_main_window_visible(const MainWindow& main_window);

}  // namespace tolvi
