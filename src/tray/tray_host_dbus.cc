#include "tray/tray_host_dbus.h"

#include "base/session_bus_dbus.h"

namespace tolvi {

bool tray_host_present() {
  GDBusConnection* bus = main_thread_session_bus();
  if (bus == nullptr) return false;
  return name_has_owner(bus, "org.kde.StatusNotifierWatcher").value_or(false);
}

}  // namespace tolvi
