#include "tray/launcher_dbus.h"

#include <gio/gio.h>

#include <string>

#include "base/glib_ptr.h"
#include "base/product.h"
#include "base/session_bus_dbus.h"

namespace tolvi {
namespace {

constexpr const char* LAUNCHER_PATH = "/de/tolvi/Tolvi";

/// The one session-bus connection of the main thread, opened on first use;
/// nullptr for the rest of the run when opening failed. Main thread only.
GDBusConnection* session_bus() {
  // Opened once; a failure is remembered and never retried. The owner is
  // never destroyed: the connection stays open until the process ends.
  static GObjectPtr<GDBusConnection>* connection =
      new GObjectPtr<GDBusConnection>(open_session_bus());
  return connection->get();
}

}  // namespace

void publish_badge(std::uint32_t count) {
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) return;
  const std::string uri = "application://" + std::string(APP_ID) + ".desktop";
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count",
                        g_variant_new_int64(static_cast<gint64>(count)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count != 0));
  if (g_dbus_connection_emit_signal(bus, nullptr, LAUNCHER_PATH,
                                    "com.canonical.Unity.LauncherEntry", "Update",
                                    g_variant_new("(sa{sv})", uri.c_str(), &properties), nullptr)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
}

bool tray_host_present() {
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) return false;
  return name_has_owner(bus, "org.kde.StatusNotifierWatcher").value_or(false);
}

}  // namespace tolvi
