#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tray/tray_icon.h"

namespace tolvi {

/// Creates the tray icon through libayatana-appindicator3 (or
/// libappindicator3), loaded at run time; nullptr when neither library is
/// there or the indicator cannot be made. Main thread only.
std::unique_ptr<TrayIcon> create_indicator(const std::vector<MenuItem>& menu,
                                           const std::string& label);

}  // namespace tolvi
