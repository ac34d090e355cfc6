#pragma once

#include <cstdint>
#include <vector>

#include "main/ipc.h"

namespace tolvi {

/// The shell's copy of the page's assistant list and switches.
struct TrayState {
  std::vector<TrayBot> bots;
  std::uint32_t badge = 0;
  bool notifications = true;
  bool tray = true;
  bool show_badge = true;

  bool operator==(const TrayState&) const = default;
};

}  // namespace tolvi
