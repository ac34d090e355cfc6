#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/tray_image.h"
#include "tray/tray_state.h"

namespace tolvi {

/// The ids of the tray menu's items, as its activation reports them.
namespace menu_id {
inline constexpr std::string_view OPEN = "open";
inline constexpr std::string_view SETTINGS = "settings";
inline constexpr std::string_view NOTIFICATIONS = "notifications";
inline constexpr std::string_view QUIT = "quit";
/// Followed by the assistant's id.
inline constexpr std::string_view BOT_PREFIX = "bot:";
}  // namespace menu_id

/// Called on the main thread with the id of every activated menu item.
using MenuActivation = std::function<void(const std::string& id)>;

/// One entry of the tray menu as the shell decides it; a GTK adapter renders
/// the list. Labels are shown as written (no mnemonics).
struct MenuItem {
  enum class Kind { Plain, Icon, Check, Separator };
  Kind kind = Kind::Plain;
  std::string id;
  std::string label;
  /// For Kind::Icon: the 32 x 32 picture.
  std::optional<RgbaImage> icon;
  /// For Kind::Check.
  bool is_checked = false;

  bool operator==(const MenuItem&) const = default;
};

/// The tray menu: open, the assistants with their marks, the notifications
/// switch and the settings (only while there are assistants), and quit.
std::vector<MenuItem> build_tray_menu(const std::vector<TrayBot>& bots, bool notifications);

/// The item label of one assistant: its name and what it is doing.
std::string bot_label(const TrayBot& bot);

}  // namespace tolvi
