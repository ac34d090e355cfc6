#pragma once

#include <string>
#include <string_view>

#include "window/page_zoom.h"

namespace tolvi {

/// The main window's size on the first start, and the least and most it may
/// be given.
inline constexpr int DEFAULT_WIDTH = 1280;
inline constexpr int DEFAULT_HEIGHT = 820;
inline constexpr int MIN_WIDTH = 420;
inline constexpr int MIN_HEIGHT = 560;
inline constexpr int MAX_SIZE = 16384;

/// What one run leaves for the next: the window's size when it is not
/// maximised, whether it was maximised, and the page's zoom level. The
/// position is the window manager's business and is not kept.
struct RememberedState {
  int width = DEFAULT_WIDTH;
  int height = DEFAULT_HEIGHT;
  bool is_maximized = false;
  double zoom = DEFAULT_ZOOM;
  friend bool operator==(const RememberedState&, const RememberedState&) = default;
};

/// The state in `text`, a key file ([window] width, height, maximized;
/// [page] zoom). Text that is not a key file gives the defaults; a missing or
/// unreadable value gives its default, and values beyond their bounds are
/// brought within them.
RememberedState parse_remembered_state(std::string_view text);

/// A window's width and height, in the toolkit's (logical) pixels.
struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

/// The size a window that asks for `wanted` is given on a monitor whose work
/// area (the monitor less the panels) is `work_area`: each side within its
/// least and most size and no larger than the work area, so that a size
/// saved across several monitors, or a corrupt one, never makes a window
/// (and its buffers) larger than the screen. A side of the work area below
/// the least size, or unknown (0 or less), limits nothing.
WindowSize fit_to_work_area(WindowSize wanted, WindowSize work_area);

/// The key file parse_remembered_state reads back as `state` (the zoom
/// rounded to thousandths).
std::string remembered_state_text(const RememberedState& state);

}  // namespace tolvi
