/*
 * Broadcasts the launcher entry's badge count and download progress as signals on the session bus.
 * Each public call fills a builder with only its own properties, a value and its visibility flag,
 * and passes it to publish(), which uses it up whether or not there is a bus.
 */
#include "desktop/launcher_dbus.h"

#include <gio/gio.h>

#include <string>

#include "base/glib_ptr.h"
#include "base/product.h"
#include "base/session_bus_dbus.h"

namespace tolvi {
namespace {

constexpr const char* LAUNCHER_PATH = "/de/tolvi/Tolvi";

/// Sends the launcher entry's `properties` (a floating a{sv} builder's
/// end) and waits until they have left for the bus.
void publish(GVariantBuilder* properties) {
  GDBusConnection* bus = main_thread_session_bus();
  if (bus == nullptr) {
    // Nothing else will consume the builder on this path, so its collected values are released
    // here.
    g_variant_builder_clear(properties);
    return;
  }
  const std::string uri = "application://" + std::string(APP_ID) + ".desktop";
  // The null destination makes this a broadcast. g_variant_new ends the builder through the a{sv}
  // format, so it needs no clearing afterwards, even if the emit fails.
  if (g_dbus_connection_emit_signal(bus, nullptr, LAUNCHER_PATH,
                                    "com.canonical.Unity.LauncherEntry", "Update",
                                    g_variant_new("(sa{sv})", uri.c_str(), properties), nullptr)) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
}

}  // namespace

void publish_badge(std::uint32_t count) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count",
                        g_variant_new_int64(static_cast<gint64>(count)));
  // A count of 3 goes out as 3 and true, a count of 0 as 0 and false, which hides the badge.
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count != 0));
  publish(&properties);
}

void publish_progress(const LauncherProgress& progress) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(progress.fraction));
  g_variant_builder_add(&properties, "{sv}", "progress-visible",
                        g_variant_new_boolean(progress.is_visible));
  publish(&properties);
}

}  // namespace tolvi
