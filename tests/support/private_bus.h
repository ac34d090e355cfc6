#pragma once

// A private D-Bus session bus: dbus-daemon with the configuration in
// private-bus.conf, which names no service directories, so nothing is ever
// activated on it.

#include <filesystem>
#include <string>

#include "child_process.h"

namespace test_support {

/// tests/support, where the bus configuration and the fake desktop services
/// live.
std::filesystem::path support_dir();

class PrivateBus : public ReportingDaemon {
 public:
  /// Starts dbus-daemon and waits for its address; throws when it gives none.
  PrivateBus();

  /// The value for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return reported(); }
};

}  // namespace test_support
