#pragma once

// What the shell does when its page cannot be shown: the web process ended,
// or the top-level load of the server failed. Decisions, schedules and texts
// only; the web view adapter applies them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "window/notice.h"

namespace tolvi {

/// Retries of a failed top-level load wait 2 s, then twice as long each
/// time, at most a minute.
inline constexpr std::chrono::milliseconds LOAD_RETRY_FIRST{2000};
/// Reloads after a web process that ended again soon wait 1 s, doubling, at
/// most a minute.
inline constexpr std::chrono::milliseconds CRASH_RELOAD_FIRST{1000};
inline constexpr std::chrono::milliseconds RETRY_DELAY_MAX{60000};
/// A web process that ends within this time of the previous end, or of its
/// own start after that end, counts as ending again soon.
inline constexpr std::chrono::milliseconds CRASH_WINDOW{30000};

/// The wait before retry number `attempt` (0 for the first): `first`,
/// doubled for each attempt, never above `max`.
std::chrono::milliseconds retry_delay(unsigned attempt, std::chrono::milliseconds first,
                                      std::chrono::milliseconds max = RETRY_DELAY_MAX);

/// How often the web process ended in quick succession. Time is passed in.
class CrashCount {
 public:
  /// Notes an end at `now`; returns how many ends in a row came within
  /// CRASH_WINDOW of the one before, or of the start of the web process that
  /// followed it (1 for an end after a calm time).
  unsigned note_end(std::chrono::steady_clock::time_point now);
  /// Notes that a web process started at `now` to replace the one that
  /// ended: the next end is soon when this one lives less than CRASH_WINDOW,
  /// however long it had to wait for its start.
  void note_start(std::chrono::steady_clock::time_point now);

 private:
  /// The last end, or the start that followed it.
  std::optional<std::chrono::steady_clock::time_point> since_;
  unsigned in_a_row_ = 0;
};

/// What the shell does after the web process ended: reload at once, or say
/// so in the window and reload after `delay`.
struct CrashReaction {
  bool reload_now = false;
  std::chrono::milliseconds delay{0};

  bool operator==(const CrashReaction&) const = default;
};

/// The first end after a calm time reloads at once; each further quick end
/// waits longer (CRASH_RELOAD_FIRST, doubling).
CrashReaction react_to_crash(unsigned ends_in_a_row);

/// What the shell does after its web process ended: when the next web
/// process may start (the reload), and whether the window says meanwhile
/// that the application stopped (the crash notice, which needs no web
/// process).
struct CrashPlan {
  std::chrono::steady_clock::time_point reload_at;
  bool shows_notice = false;

  bool operator==(const CrashPlan&) const = default;
};

/// The plan for an end at `now` that is the `ends_in_a_row`-th quick one:
/// the first reloads at once and shows nothing; each further one shows the
/// notice and starts no web process before react_to_crash's delay is over.
CrashPlan plan_after_crash(unsigned ends_in_a_row, std::chrono::steady_clock::time_point now);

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

/// When the shell may load its page again after losing it: after its web
/// process ended, and after the top-level load of the server failed. Time
/// is passed in; the web view adapter arms the timers.
class RecoverySchedule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  /// The web process ended at `now`.
  CrashPlan web_process_ended(TimePoint now);
  /// A web process starts at `now` for the page that lost its own: by the
  /// plan, or because the user asked for it.
  void reload_started(TimePoint now);
  /// The top-level load of the server failed at `now`: when it is tried
  /// again by itself (LOAD_RETRY_FIRST, doubling), or nullopt when only the
  /// user or the network brings it back.
  std::optional<TimePoint> load_failed(LoadFailure failure, TimePoint now);
  /// A retry of the failed load starts, by the timer or for the network.
  void retry_started();
  /// The desktop reported the network back at `now` while a failure shows:
  /// when to retry. Never before the wait of the last failure is over, so
  /// that a flapping network retries no faster than the timer; nullopt
  /// while a retry is under way, which is the retry the change asks for.
  std::optional<TimePoint> network_back(TimePoint now) const;
  /// The server's page committed: the next load failure waits the first
  /// wait again.
  void page_committed();

 private:
  CrashCount crashes_;
  unsigned load_failures_ = 0;
  TimePoint load_retry_due_{};
  bool is_retrying_ = false;
};

/// HTML text with &, <, >, " and ' escaped, for text and attribute values.
std::string escape_html(std::string_view text);

/// The local page shown instead of the server's: a centred card on the page
/// background with the headline, the address and an "Erneut versuchen" link
/// to `address`, in the user's language.
std::string failure_page_html(LoadFailure failure, std::string_view address);

/// What the window says while the page waits for its reload after ending
/// again soon: the same words the shell's local pages use, the address that
/// comes back, and how long until it does (`reload_in`, rounded up to whole
/// seconds), or that it is under way (nullopt, or no time left). The button
/// reloads at once.
NoticeTexts crash_notice_texts(std::string_view address,
                               std::optional<std::chrono::milliseconds> reload_in);

/// How long until the crash notice's count of seconds changes, `reload_in`
/// before the reload; zero when no time is left.
std::chrono::milliseconds countdown_tick(std::chrono::milliseconds reload_in);

}  // namespace tolvi
