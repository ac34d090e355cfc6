#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tolvi {

enum class UpdatePhase { Available, Installing, Failed };

/// The page's name of a phase: "available", "installing" or "failed".
std::string_view phase_text(UpdatePhase phase);

/// One update offer. The page sees only version, install and phase.
struct UpdateStatus {
  std::string version;
  std::string url;
  /// Expected SHA-256 digest of the archive, lower-case hexadecimal.
  std::string sha256;
  UpdatePhase phase = UpdatePhase::Available;
  /// The shell can replace itself (it runs from its per-user install place).
  bool can_install = false;

  bool operator==(const UpdateStatus&) const = default;
};

/// Where the updater's threads report. Each call comes on the reporting
/// thread, so an implementation only hands the news on (the shell posts it to
/// its event loop).
struct UpdateReports {
  /// A newer release was found, or the installation of an offer failed (the
  /// offer comes back marked failed).
  std::function<void(UpdateStatus)> offer_changed;
  /// The swap script runs: the shell must end now so that it can be replaced.
  std::function<void()> quit_for_update;
};

/// The page's JSON of an offer: {"version":…,"install":…,"state":…}.
std::string update_json(const UpdateStatus& status);

}  // namespace tolvi
