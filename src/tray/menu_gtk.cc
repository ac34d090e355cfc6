#include "tray/menu_gtk.h"

#include "base/glib_ptr.h"
#include "tray/menu_label.h"

namespace tolvi {
namespace {

/// What one item reports when it is activated; freed with the item.
struct ItemActivation {
  std::string id;
  std::shared_ptr<const MenuActivation> on_activate;
};

void connect_activation(GtkWidget* item, const std::string& id,
                        const std::shared_ptr<const MenuActivation>& on_activate) {
  g_signal_connect_data(
      item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
        const auto* activation = static_cast<const ItemActivation*>(data);
        if (*activation->on_activate) (*activation->on_activate)(activation->id);
      }),
      new ItemActivation{id, on_activate},
      +[](gpointer data, GClosure*) { delete static_cast<ItemActivation*>(data); },
      GConnectFlags{});
}

GtkWidget* render_item(const MenuItem& item) {
  const std::string label = escape_mnemonic(item.label);
  switch (item.kind) {
    case MenuItem::Kind::Separator:
      return gtk_separator_menu_item_new();
    case MenuItem::Kind::Plain:
      return gtk_menu_item_new_with_mnemonic(label.c_str());
    case MenuItem::Kind::Check: {
      GtkWidget* check = gtk_check_menu_item_new_with_mnemonic(label.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(check), item.is_checked);
      return check;
    }
    case MenuItem::Kind::Icon: {
      // Only an image menu item exports its picture over dbusmenu.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      GtkWidget* icon_item = gtk_image_menu_item_new_with_mnemonic(label.c_str());
      if (item.icon) {
        GObjectPtr<GdkPixbuf> pixbuf = pixbuf_of(*item.icon);
        gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(icon_item),
                                      gtk_image_new_from_pixbuf(pixbuf.get()));
        gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(icon_item), TRUE);
      }
      G_GNUC_END_IGNORE_DEPRECATIONS
      return icon_item;
    }
  }
  return gtk_separator_menu_item_new();
}

}  // namespace

GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaImage& image) {
  // The pixbuf copies nothing, so it gets its own copy of the bytes.
  GBytesPtr bytes(g_bytes_new(image.pixels.data(), image.pixels.size()));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4));
}

MenuPtr render_menu(const std::vector<MenuItem>& menu,
                    const std::shared_ptr<const MenuActivation>& on_activate) {
  // Sunk: the menu is ours until MenuPtr destroys it.
  MenuPtr gtk_menu(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  for (const MenuItem& item : menu) {
    GtkWidget* widget = render_item(item);
    // Connected after the check state is set: setting it activates the item.
    if (item.kind != MenuItem::Kind::Separator) connect_activation(widget, item.id, on_activate);
    gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu.get()), widget);
  }
  gtk_widget_show_all(gtk_menu.get());
  return gtk_menu;
}

}  // namespace tolvi
