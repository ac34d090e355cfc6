#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "tray/tray_image.h"
#include "tray/tray_menu.h"

namespace tolvi {

struct MenuDestroy {
  void operator()(GtkWidget* menu) const {
    if (menu == nullptr) return;
    gtk_widget_destroy(menu);
    g_object_unref(menu);
  }
};
/// A menu of our own (not packed anywhere): destroyed and released together.
using MenuPtr = std::unique_ptr<GtkWidget, MenuDestroy>;

/// Builds a GtkMenu from the model whose items report their activation to
/// `on_activate`. Labels are shown as written: underscores are not
/// mnemonics.
MenuPtr render_menu(const std::vector<MenuItem>& menu,
                    const std::shared_ptr<const MenuActivation>& on_activate);

/// Brings `gtk_menu`, rendered from `shown`, in line with `wanted`, in
/// place: items that keep their kind and id get their new label, check state
/// and picture; others are replaced, and the rest added or removed. A check
/// mark is set whenever the widget differs from `wanted`, since a click has
/// flipped it since `shown`; setting it here reports no activation. The menu object stays the same,
/// so whatever holds it (the indicator's menu server) follows the changes
/// rather than taking in a whole new menu.
void update_menu(GtkWidget* gtk_menu, const std::vector<MenuItem>& shown,
                 const std::vector<MenuItem>& wanted,
                 const std::shared_ptr<const MenuActivation>& on_activate);

/// A pixbuf holding its own copy of the picture.
GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaImage& image);

}  // namespace tolvi
