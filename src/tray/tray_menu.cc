#include "tray/tray_menu.h"

#include "base/product.h"

namespace tolvi {
namespace {

MenuItem plain(std::string_view id, std::string label) {
  return {MenuItem::Kind::Plain, std::string(id), std::move(label), std::nullopt, false};
}

MenuItem separator() { return {MenuItem::Kind::Separator, {}, {}, std::nullopt, false}; }

}  // namespace

std::string bot_label(const TrayBot& bot) {
  if (bot.running) return bot.name + " · schreibt …";
  if (bot.unread) return bot.name + " · neu";
  return bot.name;
}

std::vector<MenuItem> build_tray_menu(const std::vector<TrayBot>& bots, bool notifications) {
  std::vector<MenuItem> menu;
  menu.push_back(plain(menu_id::OPEN, std::string(PRODUCT_NAME) + " öffnen"));
  menu.push_back(separator());
  if (!bots.empty()) {
    for (const TrayBot& bot : bots) {
      menu.push_back({MenuItem::Kind::Icon, std::string(menu_id::BOT_PREFIX) + bot.id,
                      bot_label(bot), bot_icon(bot.color), false});
    }
    menu.push_back(separator());
    menu.push_back({MenuItem::Kind::Check, std::string(menu_id::NOTIFICATIONS), "Mitteilungen",
                    std::nullopt, notifications});
    menu.push_back(plain(menu_id::SETTINGS, "Einstellungen …"));
    menu.push_back(separator());
  }
  menu.push_back(plain(menu_id::QUIT, std::string(PRODUCT_NAME) + " beenden"));
  return menu;
}

}  // namespace tolvi
