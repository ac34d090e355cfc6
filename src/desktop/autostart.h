#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"

namespace tolvi {

// Start at login outside a sandbox: a desktop entry in the user's autostart
// folder, which the session starts at login and the desktop's own settings
// list, disable (Hidden=true, X-GNOME-Autostart-enabled=false) and remove.
// It starts this installation of tolvi with --hidden, so that tolvi waits in
// the tray where there is one.

/// The entry's path: $XDG_CONFIG_HOME/autostart/de.tolvi.Tolvi.desktop when
/// XDG_CONFIG_HOME is an absolute path, else ~/.config/autostart/…; nullopt
/// without a home directory.
std::optional<std::string> autostart_entry_path(const EnvLookup& env, const HomeLookup& passwd);

/// The text of the entry that starts `executable` (an absolute path) with
/// --hidden: a valid desktop entry whose Exec quotes the path as the
/// format asks where it holds a reserved character. nullopt for a path that
/// no entry can name (not absolute, not UTF-8, or with a control character)
/// and for one the session's loader cannot read back (is_readable_by_loader).
std::optional<std::string> autostart_entry_text(std::string_view executable);

/// Whether the desktop's loader of autostart entries (GLib's, which GNOME's
/// session uses) finds the program of an entry naming `executable`: it looks
/// for the program by the Exec value before it expands the field codes, so
/// a path with `%` (written `%%`) names a program that is not there, and
/// the entry is dropped at login without a word.
bool is_readable_by_loader(std::string_view executable);

/// Whether an entry with the text `entry` starts tolvi at login: not when
/// the user disabled it in the desktop's settings (Hidden=true or
/// X-GNOME-Autostart-enabled=false in its [Desktop Entry] group).
bool is_autostart_enabled(std::string_view entry);

}  // namespace tolvi
