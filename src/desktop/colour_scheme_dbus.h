#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>

#include "base/glib_ptr.h"
#include "base/session_bus_dbus.h"
#include "desktop/colour_scheme.h"

namespace tolvi {

/// Follows the desktop's colour scheme while this lives: reads the desktop
/// portal's org.freedesktop.appearance color-scheme and then follows the
/// portal's SettingChanged; where no portal answers, reads GNOME's setting
/// once instead (read_gnome_colour_setting). Every scheme goes to `apply`;
/// without a bus, a portal or the schema, nothing does. Creating it returns
/// at once: the connection of its own to the session bus and every call on
/// it are asynchronous, answered on the main thread's loop, so the page's
/// first request never waits for the bus. Main thread only.
class DesktopColourScheme {
 public:
  using Apply = std::function<void(ColourScheme)>;

  explicit DesktopColourScheme(Apply apply);
  /// Cancels what is under way; `apply` is not called afterwards.
  ~DesktopColourScheme();
  DesktopColourScheme(const DesktopColourScheme&) = delete;
  DesktopColourScheme& operator=(const DesktopColourScheme&) = delete;

 private:
  void connected(GObjectPtr<GDBusConnection> connection);
  void read_value(std::uint32_t interface_version);
  void setting_changed(GVariant* parameters) const;
  /// The fallback, once.
  void read_gnome_setting();

  Apply apply_;
  GObjectPtr<GCancellable> cancellable_;
  /// Without a session bus: the fallback's turn on the loop.
  GSourcePtr no_bus_;
  GObjectPtr<GDBusConnection> connection_;
  BusSubscription setting_changed_;
  bool has_read_gnome_setting_ = false;
};

}  // namespace tolvi
