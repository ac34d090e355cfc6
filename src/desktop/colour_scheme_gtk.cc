/*
 * Carries a colour scheme into GTK's shared settings object, and skips the write when the
 * preference already matches.
 */
#include "desktop/colour_scheme_gtk.h"

#include <gtk/gtk.h>

namespace tolvi {
namespace {

constexpr const char* PREFER_DARK_THEME = "gtk-application-prefer-dark-theme";

bool gtk_prefers_dark_theme(GtkSettings* settings) {
  // g_object_get writes a whole gboolean, which is an int, so a bool here would be overrun.
  gboolean prefers_dark = FALSE;
  g_object_get(settings, PREFER_DARK_THEME, &prefers_dark, nullptr);
  return prefers_dark != FALSE;
}

}  // namespace

GtkColourScheme::GtkColourScheme() {
  // Has to be read before the first apply, which overwrites the same property: a later read would
  // return the scheme's choice, not the toolkit's.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    toolkit_prefers_dark_ = gtk_prefers_dark_theme(settings);
  }
}

void GtkColourScheme::apply(ColourScheme scheme) const {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  const bool prefers_dark = prefers_dark_theme(scheme, toolkit_prefers_dark_);
  // Every change makes WebKit and GTK restyle; an unchanged one is skipped.
  if (gtk_prefers_dark_theme(settings) == prefers_dark) return;
  g_object_set(settings, PREFER_DARK_THEME, prefers_dark ? TRUE : FALSE, nullptr);
}

}  // namespace tolvi
