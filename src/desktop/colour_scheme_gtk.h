#pragma once

#include "desktop/colour_scheme.h"

namespace tolvi {

/// GTK's dark-theme preference (gtk-application-prefer-dark-theme) set from
/// the desktop's colour scheme: WebKit derives the page's
/// prefers-color-scheme from it, and GTK tells the window manager to draw the
/// window's frame dark. Remembers what GTK preferred by its own settings when
/// created, which the default scheme gives back. Main thread, after GTK has
/// been initialised.
class GtkColourScheme {
 public:
  GtkColourScheme();

  /// Sets the preference `scheme` calls for; nothing when it is set already.
  void apply(ColourScheme scheme) const;

 private:
  bool toolkit_prefers_dark_ = false;
};

}  // namespace tolvi
