/*
 * Runs dbus-daemon in the foreground through ReportingDaemon, with its address printed to
 * descriptor 3 and its socket placed in the directory that the callback receives.
 */
#include "private_bus.h"

#include <vector>

namespace test_support {

namespace fs = std::filesystem;

fs::path support_dir() { return TOLVI_TEST_SUPPORT_DIR; }

PrivateBus::PrivateBus()
    : ReportingDaemon("dbus-daemon", [](const fs::path& dir) {
        return std::vector<std::string>{
            "dbus-daemon", "--nofork", "--print-address=3",
            "--config-file=" + (support_dir() / "private-bus.conf").string(),
            "--address=unix:path=" + (dir / "bus").string()};
      }) {}

}  // namespace test_support
