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

/// The key file parse_remembered_state reads back as `state` (the zoom
/// rounded to thousandths).
std::string remembered_state_text(const RememberedState& state);

}  // namespace tolvi
