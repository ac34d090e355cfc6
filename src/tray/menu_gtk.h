#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "tray/tray_image.h"
#include "tray/tray_menu.h"

namespace tolvi {

/// Called on the main thread with the id of every activated menu item.
using MenuActivation = std::function<void(const std::string& id)>;

/// Installs the process-wide hook that every activated menu item calls with
/// its id. Only the first call installs it.
void install_menu_activation_hook(MenuActivation on_activate);

/// Builds a GtkMenu from the model; the caller owns the returned reference.
/// Labels are shown as written: underscores are not mnemonics.
GtkWidget* render_menu(const std::vector<MenuItem>& menu);

/// A pixbuf holding its own copy of the picture.
GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaImage& image);

/// Doubles every underscore, so that a label read as mnemonic text shows
/// the name as written.
std::string escape_mnemonic(const std::string& label);

}  // namespace tolvi
