#pragma once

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
  bool install = false;

  bool operator==(const UpdateStatus&) const = default;
};

/// The page's JSON of an offer: {"version":…,"install":…,"state":…}.
std::string update_json(const UpdateStatus& status);

}  // namespace tolvi
