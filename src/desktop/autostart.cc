/*
 * Locates, composes and reads back the desktop entry that starts tolvi at login, all as text: no
 * entry file is opened here. Composing first refuses paths an entry cannot carry, then applies two
 * layers of escaping, one for the command line and one for the entry's string value. Reading back
 * looks only for the keys that switch an entry off, so a text with neither of them counts as
 * enabled.
 */
#include "desktop/autostart.h"

#include "base/data_dir.h"
#include "base/paths.h"
#include "base/product.h"
#include "base/text.h"

namespace tolvi {
namespace {

/// The characters for which the desktop entry format wants an argument
/// quoted.
constexpr std::string_view RESERVED = " \t\"'\\><~|&;$*?#()`";

/// `executable` as one argument of Exec, before the value itself is
/// escaped: quoted where it must be, with `"`, `` ` ``, `$` and `\`
/// escaped inside the quotes.
std::string exec_argument(std::string_view executable) {
  if (executable.find_first_of(RESERVED) == std::string_view::npos) {
    return std::string(executable);
  }
  std::string quoted = "\"";
  for (const char c : executable) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

/// The value as a string-typed value of a desktop entry: backslashes
/// doubled. A path with `%` never gets here (is_readable_by_loader).
std::string exec_value(std::string_view command) {
  std::string value;
  for (const char c : command) {
    if (c == '\\') value += c;
    value += c;
  }
  return value;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> autostart_entry_path(const EnvLookup& env, const HomeLookup& passwd) {
  std::string config_home;
  if (auto xdg = xdg_base_dir(env, "XDG_CONFIG_HOME")) {
    config_home = *xdg;
  } else if (auto home = home_dir(env, passwd)) {
    config_home = join_path(*home, ".config");
  } else {
    return std::nullopt;
  }
  return join_path(join_path(config_home, "autostart"), std::string(APP_ID) + ".desktop");
}

bool is_readable_by_loader(std::string_view executable) {
  return executable.find('%') == std::string_view::npos;
}

std::optional<std::string> autostart_entry_text(std::string_view executable) {
  if (!executable.starts_with('/') || !is_valid_utf8(executable)) return std::nullopt;
  if (!is_readable_by_loader(executable)) return std::nullopt;
  // A newline in the path, for one, would end the Exec line and turn the rest of the path into
  // lines of its own.
  for (std::string_view rest = executable; !rest.empty();) {
    const std::optional<CodePoint> c = next_code_point(rest);
    if (!c || is_control_character(c->value)) return std::nullopt;
    rest.remove_prefix(c->length);
  }
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.4\n";
  text += "Name=" + std::string(WINDOW_TITLE) + "\n";
  text += "Comment=Starts " + std::string(WINDOW_TITLE) + " at login, waiting in the tray\n";
  text += "Icon=" + std::string(APP_ID) + "\n";
  // Quoting comes first and value escaping second, because a reader undoes them in reverse. The
  // path /opt/a$b/tolvi becomes "/opt/a\$b/tolvi" and then "/opt/a\\$b/tolvi" in the file. The
  // flag stays outside the quotes, as an argument of its own.
  text += "Exec=" + exec_value(exec_argument(executable) + " --hidden") + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

bool is_autostart_enabled(std::string_view entry) {
  bool is_in_main_group = false;
  while (!entry.empty()) {
    const auto end = entry.find('\n');
    // On a last line without a newline end is npos, and substr then takes all that is left.
    const std::string_view line = trimmed(entry.substr(0, end));
    entry = end == std::string_view::npos ? std::string_view() : entry.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Keys count only below this header: Hidden=true under another group, such as a desktop
      // action, changes nothing.
      is_in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!is_in_main_group) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    // One disabling key is enough wherever it stands in the group: a later Hidden=false does not
    // undo an earlier Hidden=true.
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

}  // namespace tolvi
