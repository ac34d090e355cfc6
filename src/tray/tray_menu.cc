#include "tray/tray_menu.h"

#include "base/product.h"
#include "base/translate.h"

namespace tolvi {
namespace {

MenuItem plain(std::string_view id, std::string label) {
  return {MenuItem::Kind::Plain, std::string(id), std::move(label), std::nullopt, false};
}

MenuItem separator() { return {MenuItem::Kind::Separator, {}, {}, std::nullopt, false}; }

}  // namespace

std::string bot_label(const TrayBot& bot) {
  // TRANSLATORS: %s is the assistant's name; it is writing an answer.
  if (bot.running) return tr("%s · schreibt …", bot.name);
  // TRANSLATORS: %s is the assistant's name; it has news for the user.
  if (bot.unread) return tr("%s · neu", bot.name);
  return bot.name;
}

std::vector<MenuItem> build_tray_menu(const std::vector<TrayBot>& bots, bool notifications) {
  std::vector<MenuItem> menu;
  // TRANSLATORS: tray menu; %s is the product's name.
  menu.push_back(plain(menu_id::OPEN, tr("%s öffnen", PRODUCT_NAME)));
  menu.push_back(separator());
  if (!bots.empty()) {
    for (const TrayBot& bot : bots) {
      menu.push_back({MenuItem::Kind::Icon, std::string(menu_id::BOT_PREFIX) + bot.id,
                      bot_label(bot), bot_icon(bot.color), false});
    }
    menu.push_back(separator());
    // TRANSLATORS: tray menu; switches the desktop notifications on and off.
    menu.push_back({MenuItem::Kind::Check, std::string(menu_id::NOTIFICATIONS), tr("Mitteilungen"),
                    std::nullopt, notifications});
    menu.push_back(plain(menu_id::SETTINGS, tr("Einstellungen …")));
    menu.push_back(separator());
  }
  // TRANSLATORS: tray menu; %s is the product's name.
  menu.push_back(plain(menu_id::QUIT, tr("%s beenden", PRODUCT_NAME)));
  return menu;
}

}  // namespace tolvi
