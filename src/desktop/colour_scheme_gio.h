#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>

#include "base/glib_ptr.h"
#include "desktop/colour_scheme.h"

namespace tolvi {

/// GNOME's colour-scheme setting (the org.gnome.desktop.interface schema's
/// color-scheme key), the fallback where no desktop portal answers: its
/// value and every change of it go to `apply` while this lives. Main thread
/// only.
class GnomeColourSetting {
 public:
  using Apply = std::function<void(ColourScheme)>;

  /// Applies the setting's value now and follows it; nullptr, with nothing
  /// applied, when the schema or its key is not installed (GSettings would
  /// end the process over either).
  static std::unique_ptr<GnomeColourSetting> follow(Apply apply);

  GnomeColourSetting(const GnomeColourSetting&) = delete;
  GnomeColourSetting& operator=(const GnomeColourSetting&) = delete;

 private:
  GnomeColourSetting(GObjectPtr<GSettings> settings, Apply apply);
  void apply_current() const;

  GObjectPtr<GSettings> settings_;
  Apply apply_;
  /// Declared last: disconnected before the members it uses go.
  SignalConnection changed_;
};

}  // namespace tolvi
