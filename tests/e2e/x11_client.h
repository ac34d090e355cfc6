#pragma once

// A client of the test's X display that finds tolvi's window and acts on it
// the way a window manager and a user would: a WM_DELETE_WINDOW close request,
// the input focus, and real key presses and clicks through the XTEST
// extension. Xlib stays out of this header so its macros (None, Bool, Status)
// do not leak into the tests.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace e2e {

using XWindow = unsigned long;

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

class X11Client {
 public:
  /// Connects to `display`; throws std::runtime_error when it cannot.
  explicit X11Client(const std::string& display);
  ~X11Client();
  X11Client(const X11Client&) = delete;
  X11Client& operator=(const X11Client&) = delete;

  /// The top-level window of process `pid` whose title is exactly `title`;
  /// nullopt when there is none yet.
  std::optional<XWindow> find_window(const std::string& title, pid_t pid);
  /// find_window until it succeeds and the window is viewable.
  std::optional<XWindow> wait_for_window(const std::string& title, pid_t pid,
                                         std::chrono::milliseconds timeout);

  /// The window's title: _NET_WM_NAME, else WM_NAME.
  std::string title(XWindow window);
  /// Mapped and all its ancestors mapped.
  bool is_viewable(XWindow window);
  WindowSize size(XWindow window);
  /// The minimum size the client asks of the window manager (WM_NORMAL_HINTS).
  std::optional<WindowSize> min_size(XWindow window);

  /// Sends the WM_DELETE_WINDOW client message, exactly as a window manager
  /// does when the user clicks the close button.
  void request_close(XWindow window);
  /// Moves the pointer into the window and gives it the input focus.
  void focus(XWindow window);
  /// Whether the window (or one of its children) has the input focus.
  bool has_focus(XWindow window);
  /// Presses the keys named by keysym ("Control_L", "comma", "q") in order
  /// and releases them in reverse order.
  void press_keys(const std::vector<std::string>& keysyms);
  /// A left click at (x, y) inside the window.
  void click(XWindow window, int x, int y);
  /// Drags with the left button from (from_x, from_y) inside window `from`
  /// to (to_x, to_y) inside window `to`, moving the pointer in small steps
  /// as a hand does, so that the source starts a drag and the target sees it
  /// arrive (XDND between the two clients).
  void drag(XWindow from, int from_x, int from_y, XWindow to, int to_x, int to_y);
  /// Turns the mouse wheel by `notches` over the middle of the window (up
  /// when negative) while the keys named by `held_keysyms` are held down.
  void scroll(XWindow window, int notches, const std::vector<std::string>& held_keysyms = {});

  /// Minimises the window as a window manager does on the client's behalf:
  /// unmaps it and marks it iconic (WM_STATE). GDK, which sees no window
  /// manager that announces hidden windows, takes the unmap for minimising.
  void iconify(XWindow window);

  /// The theme variant the window asks its frame to be drawn in
  /// (_GTK_THEME_VARIANT): "dark" when GTK prefers its dark theme, "" when
  /// it asks for none (GTK writes an empty one, or none at all).
  std::string theme_variant(XWindow window);

  /// Resizes the window as a window manager does when the user drags its
  /// border.
  void resize(XWindow window, WindowSize size);
  /// The names of the atoms in the window's _NET_WM_STATE property: the
  /// states the client asked for ("_NET_WM_STATE_MAXIMIZED_VERT", …), or that
  /// a window manager set.
  std::vector<std::string> wm_state(XWindow window);
  /// Replaces the window's _NET_WM_STATE, as a window manager does when it
  /// maximises or restores the window.
  void set_wm_state(XWindow window, const std::vector<std::string>& states);

  /// The time of the user's last interaction with the window as its client
  /// reports it to a window manager: _NET_WM_USER_TIME of the window that
  /// _NET_WM_USER_TIME_WINDOW names, else of the window itself (GDK writes
  /// it on the window itself while no window manager announces support for
  /// the other); nullopt when neither has it.
  std::optional<unsigned long> user_time(XWindow window);

  /// Starts collecting the startup-notification messages (_NET_STARTUP_INFO)
  /// that clients send to the root window, as a launcher does.
  void watch_startup_messages();
  /// The messages collected since watch_startup_messages(), oldest first
  /// ("remove: ID=\"…\""); waits until there are at least `count` or
  /// `timeout` has passed.
  std::vector<std::string> startup_messages(std::size_t count, std::chrono::milliseconds timeout);

 private:
  _XDisplay* display_ = nullptr;
  std::vector<std::string> startup_messages_;
  /// The message being put together from its 20-byte pieces.
  std::string startup_message_part_;
};

}  // namespace e2e
