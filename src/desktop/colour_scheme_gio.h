#pragma once

#include <optional>

#include "desktop/colour_scheme.h"

namespace tolvi {

/// GNOME's colour-scheme setting (the org.gnome.desktop.interface schema's
/// color-scheme key) as it is now, the fallback where no desktop portal
/// answers; nullopt when the schema or its key is not installed (GSettings
/// would end the process over either). Read once, not watched: watching
/// makes dconf, the usual settings backend, hold the shared session bus
/// connection for the rest of the run, and the tray icon's item, which lives
/// on that connection, could then no longer leave the panel. Main thread.
std::optional<ColourScheme> read_gnome_colour_setting();

}  // namespace tolvi
