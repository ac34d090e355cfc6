#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tray/menu_gtk.h"
#include "tray/tray_icon.h"

namespace tolvi {

/// Creates the tray icon through libayatana-appindicator3 (or
/// libappindicator3), loaded at run time; nullptr when neither library is
/// there or the indicator cannot be made. Its menu reports activated items
/// to `on_activate`. Main thread only.
std::unique_ptr<TrayIcon> create_indicator(const std::vector<MenuItem>& menu,
                                           const std::string& label, MenuActivation on_activate);

}  // namespace tolvi
