#include "tray/menu_gtk.h"

#include <algorithm>

#include "base/glib_ptr.h"
#include "tray/menu_label.h"

namespace tolvi {
namespace {

/// What one item reports when it is activated; freed with the item.
struct ItemActivation {
  std::string id;
  std::shared_ptr<const MenuActivation> on_activate;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* activation = static_cast<const ItemActivation*>(data);
  if (*activation->on_activate) (*activation->on_activate)(activation->id);
}

void connect_activation(GtkWidget* item, const std::string& id,
                        const std::shared_ptr<const MenuActivation>& on_activate) {
  g_signal_connect_data(
      item, "activate", G_CALLBACK(&on_item_activate), new ItemActivation{id, on_activate},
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

/// A new item for `item`, reporting to `on_activate`, shown.
GtkWidget* new_item(const MenuItem& item,
                    const std::shared_ptr<const MenuActivation>& on_activate) {
  GtkWidget* widget = render_item(item);
  // Connected after the check state is set: setting it activates the item.
  if (item.kind != MenuItem::Kind::Separator) connect_activation(widget, item.id, on_activate);
  gtk_widget_show_all(widget);
  return widget;
}

/// Gives `widget`, made for `shown`, what `wanted` has (the same kind and id).
void update_item(GtkWidget* widget, const MenuItem& shown, const MenuItem& wanted) {
  if (wanted.kind == MenuItem::Kind::Separator) return;
  if (wanted.label != shown.label) {
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget), escape_mnemonic(wanted.label).c_str());
  }
  // Compared with the widget, not with `shown`: a click flips the mark
  // itself, and the page's next report may keep the old value.
  if (wanted.kind == MenuItem::Kind::Check &&
      wanted.is_checked !=
          static_cast<bool>(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)))) {
    // Setting the state activates the item: that is no user's command.
    g_signal_handlers_block_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                    reinterpret_cast<gpointer>(&on_item_activate), nullptr);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), wanted.is_checked);
    g_signal_handlers_unblock_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                      reinterpret_cast<gpointer>(&on_item_activate), nullptr);
  }
  if (wanted.kind == MenuItem::Kind::Icon && wanted.icon != shown.icon) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    auto* icon_item = GTK_IMAGE_MENU_ITEM(widget);
    GtkWidget* image = gtk_image_menu_item_get_image(icon_item);
    if (!wanted.icon) {
      if (image != nullptr && GTK_IS_IMAGE(image)) gtk_image_clear(GTK_IMAGE(image));
    } else if (GObjectPtr<GdkPixbuf> pixbuf = pixbuf_of(*wanted.icon);
               image != nullptr && GTK_IS_IMAGE(image)) {
      // The same image, a new picture: the menu server sends the new one.
      gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf.get());
    } else {
      gtk_image_menu_item_set_image(icon_item, gtk_image_new_from_pixbuf(pixbuf.get()));
      gtk_image_menu_item_set_always_show_image(icon_item, TRUE);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

}  // namespace

void update_menu(GtkWidget* gtk_menu, const std::vector<MenuItem>& shown,
                 const std::vector<MenuItem>& wanted,
                 const std::shared_ptr<const MenuActivation>& on_activate) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_menu));
  std::vector<GtkWidget*> widgets;
  for (GList* child = children; child != nullptr; child = child->next) {
    widgets.push_back(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  // The widgets are what was rendered from `shown`, one each, in order.
  if (widgets.size() != shown.size()) return;
  const std::size_t common = std::min(shown.size(), wanted.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (shown[i].kind == wanted[i].kind && shown[i].id == wanted[i].id) {
      update_item(widgets[i], shown[i], wanted[i]);
    } else {
      gtk_widget_destroy(widgets[i]);
      gtk_menu_shell_insert(GTK_MENU_SHELL(gtk_menu), new_item(wanted[i], on_activate),
                            static_cast<gint>(i));
    }
  }
  for (std::size_t i = common; i < widgets.size(); ++i) gtk_widget_destroy(widgets[i]);
  for (std::size_t i = common; i < wanted.size(); ++i) {
    gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), new_item(wanted[i], on_activate));
  }
}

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
    gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu.get()), new_item(item, on_activate));
  }
  gtk_widget_show_all(gtk_menu.get());
  return gtk_menu;
}

}  // namespace tolvi
