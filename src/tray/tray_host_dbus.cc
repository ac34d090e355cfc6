/*
 * Answers from the session bus whether a tray watcher exists and whether it reports a registered
 * host. The second question builds on the first, so an absent watcher costs no property call.
 */
#include "tray/tray_host_dbus.h"

#include "base/session_bus_dbus.h"

namespace tolvi {

bool tray_host_present() {
  GDBusConnection* bus = main_thread_session_bus();
  if (bus == nullptr) return false;
  return name_has_owner(bus, "org.kde.StatusNotifierWatcher").value_or(false);
}

bool tray_host_registered() {
  if (!tray_host_present()) return false;
  GVariantPtr reply(g_dbus_connection_call_sync(
      main_thread_session_bus(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, TRAY_HOST_ANSWER_WAIT_MS, nullptr,
      nullptr));
  if (!reply) return false;
  GVariantPtr value;
  {
    // The property arrives wrapped in a variant; unpacking yields a new reference, which value
    // takes over and releases.
    GVariant* inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    value.reset(inner);
  }
  return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
         g_variant_get_boolean(value.get()) != FALSE;
}

}  // namespace tolvi
