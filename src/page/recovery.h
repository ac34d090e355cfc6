#pragma once

// What the shell does when its page cannot be shown: the web process ended,
// or the top-level load of the server failed. Decisions and page texts only;
// the web view adapter applies them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvi {

/// Retries of a failed top-level load wait 2 s, then twice as long each
/// time, at most a minute.
inline constexpr std::chrono::milliseconds LOAD_RETRY_FIRST{2000};
/// Reloads after a web process that ended again soon wait 1 s, doubling, at
/// most a minute.
inline constexpr std::chrono::milliseconds CRASH_RELOAD_FIRST{1000};
inline constexpr std::chrono::milliseconds RETRY_DELAY_MAX{60000};
/// A web process that ends within this time of the previous end counts as
/// ending again soon.
inline constexpr std::chrono::milliseconds CRASH_WINDOW{30000};

/// The wait before retry number `attempt` (0 for the first): `first`,
/// doubled for each attempt, never above `max`.
std::chrono::milliseconds retry_delay(unsigned attempt, std::chrono::milliseconds first,
                                      std::chrono::milliseconds max = RETRY_DELAY_MAX);

/// How often the web process ended in quick succession. Time is passed in.
class CrashCount {
 public:
  /// Notes an end at `now`; returns how many ends in a row came within
  /// CRASH_WINDOW of the one before (1 for an end after a calm time).
  unsigned note_end(std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_end_;
  unsigned in_a_row_ = 0;
};

/// What the shell does after the web process ended: reload at once, or show
/// the local page that says so and reload after `delay`.
struct CrashReaction {
  bool reload_now = false;
  std::chrono::milliseconds delay{0};

  bool operator==(const CrashReaction&) const = default;
};

/// The first end after a calm time reloads at once; each further quick end
/// waits longer (CRASH_RELOAD_FIRST, doubling).
CrashReaction react_to_crash(unsigned ends_in_a_row);

/// Where the view goes back to after its web process ended: the address it
/// showed when that lies under the server address, else the server URL.
std::string reload_address(std::string_view server_address, std::string_view server_url,
                           std::string_view shown);

/// A failed top-level load, as the web view adapter sees the error.
enum class LoadError {
  /// Replaced by another navigation or stopped: not a failure.
  Cancelled,
  /// Refused by the navigation policy: not a failure.
  Refused,
  /// The TLS connection failed (certificate or handshake).
  Tls,
  /// Any other failure to reach the server or read its answer.
  Network,
};

/// Why the page could not be shown, as told to the user.
enum class LoadFailure { Offline, Unreachable, NotSecure };

/// Which failure a load error is, if any; without a network every reach
/// failure is told as being offline. `is_network_available` is asked only
/// for a reach failure, so that a cancelled or refused load, which happens on
/// a healthy day, does not bring up the desktop's network monitor.
std::optional<LoadFailure> classify_load_error(LoadError error,
                                               const std::function<bool()>& is_network_available);

/// The headline of the failure page.
std::string_view failure_title(LoadFailure failure);

/// A failure page retries by itself only when the failure may go away:
/// a connection that is not secure waits for the user or a network change.
bool retries_by_timer(LoadFailure failure);

/// HTML text with &, <, >, " and ' escaped, for text and attribute values.
std::string escape_html(std::string_view text);

/// The local page shown instead of the server's: a centred card on the page
/// background with the headline, the address and a "Try again" link to
/// `address`.
std::string failure_page_html(LoadFailure failure, std::string_view address);

/// The local page shown while the view waits to reload after its web process
/// ended again soon, with a link that reloads `address` now.
std::string crash_page_html(std::string_view address);

}  // namespace tolvi
