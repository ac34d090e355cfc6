#pragma once

#include <string>
#include <vector>

#include "tray/tray_menu.h"

namespace tolvi {

/// The tray icon while it exists; dropping it removes it from the panel.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  /// Shows `menu` from now on: items that stay are changed in place, so a
  /// menu that did not change costs nothing.
  virtual void set_menu(const std::vector<MenuItem>& menu) = 0;
  /// Empty text clears the label.
  virtual void set_label(const std::string& label) = 0;
  /// The text a panel shows over the icon, after the product's name; empty
  /// text leaves the name alone.
  virtual void set_tooltip(const std::string& text) = 0;
};

}  // namespace tolvi
