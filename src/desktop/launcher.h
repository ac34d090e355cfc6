#pragma once

namespace tolvi {

/// What the launcher entry shows of the downloads under way: their mean
/// progress from 0 to 1, or nothing once the last one has ended.
struct LauncherProgress {
  double fraction = 0.0;
  bool is_visible = false;
  bool operator==(const LauncherProgress&) const = default;
};

}  // namespace tolvi
