/*
 * Turns ended web processes and failed loads into times for the next load, and builds the texts
 * shown meanwhile. RecoverySchedule keeps two independent counts, crashes_ for ended processes and
 * load_failures_ for loads, and both get their growing waits from retry_delay. A failed load runs
 * through load_failed and retry_started, then either load_failed again or page_committed, which
 * resets the load count. The caller passes the time in and arms the timers; the schedule itself
 * does no locking.
 */
#include "page/recovery.h"

#include <algorithm>

#include "base/translate.h"
#include "page/navigation.h"

namespace tolvi {
namespace {

/// The frame both local pages share: the page background (#f4f4f4), a white
/// card in the middle, one link styled as a button. Inline and self-contained:
/// the server may be the very thing that cannot be reached.
std::string local_page(std::string_view title, std::string_view detail, std::string_view address,
                       std::string_view button) {
  // The arguments are plain text and are escaped here, so callers must not escape them first:
  // "&amp;amp;" would show up on the page.
  std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><title>";
  html += escape_html(title);
  html +=
      "</title><style>"
      "html,body{height:100%;margin:0}"
      "body{display:flex;align-items:center;justify-content:center;background:#f4f4f4;"
      "font:15px/1.5 system-ui,sans-serif;color:#222}"
      ".card{background:#fff;border-radius:8px;box-shadow:0 1px 4px rgba(0,0,0,.15);"
      "padding:32px 40px;max-width:28em;text-align:center}"
      "h1{font-size:20px;margin:0 0 8px}"
      "p{margin:0 0 8px;color:#555}"
      ".address{font-family:monospace;word-break:break-all}"
      "a.button{display:inline-block;margin-top:16px;padding:8px 24px;border-radius:4px;"
      "background:#2b6cb0;color:#fff;text-decoration:none}"
      "a.button:focus{outline:2px solid #1a4971;outline-offset:2px}"
      "</style></head><body><div class=\"card\"><h1>";
  html += escape_html(title);
  html += "</h1><p>";
  html += escape_html(detail);
  html += "</p><p class=\"address\">";
  html += escape_html(address);
  html += "</p><a class=\"button\" href=\"";
  // Escaped for the attribute too: a raw quote in the address would end the href early.
  html += escape_html(address);
  html += "\">";
  html += escape_html(button);
  html += "</a></div></body></html>";
  return html;
}

std::string_view failure_detail(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::Offline:
      return tr(
          "Dieser Rechner ist mit keinem Netzwerk verbunden. Die Seite wird wieder geladen, "
          "sobald die Verbindung besteht.");
    case LoadFailure::Unreachable:
      // Promises another try, so it must agree with retries_by_timer, which is true for this
      // failure.
      return tr("Der Server antwortet nicht. Es wird gleich erneut versucht.");
    case LoadFailure::NotSecure:
      return tr(
          "Die Identität des Servers konnte nicht bestätigt werden. Die Seite wurde deshalb "
          "nicht geladen.");
  }
  return "";
}

}  // namespace

std::chrono::milliseconds retry_delay(unsigned attempt, std::chrono::milliseconds first,
                                      std::chrono::milliseconds max) {
  std::chrono::milliseconds delay = first;
  // Stopping at max also keeps a large attempt from overflowing the doubling. From 2 s, attempt 4
  // waits 32 s, and attempt 5 reaches 64 s and is cut to 60 s.
  for (unsigned i = 0; i < attempt && delay < max; ++i) delay *= 2;
  return std::min(delay, max);
}

unsigned CrashCount::note_end(std::chrono::steady_clock::time_point now) {
  // The window slides, as each end becomes the next reference. Ends at 0, 10 and 50 s with no
  // start noted between them return 1, 2 and 1, the last because 40 s is outside the 30 s window.
  const bool is_soon = since_ && now - *since_ < CRASH_WINDOW;
  in_a_row_ = is_soon ? in_a_row_ + 1 : 1;
  since_ = now;
  return in_a_row_;
}

void CrashCount::note_start(std::chrono::steady_clock::time_point now) {
  // Counts from the replacement's start, so that a long wait does not pass for a calm time: an end
  // at 0 s, a start at 60 s and an end at 70 s are 10 s apart, not 70. A start before any end is
  // ignored, and max keeps the reference from moving back.
  if (since_) since_ = std::max(*since_, now);
}

CrashReaction react_to_crash(unsigned ends_in_a_row) {
  // Also keeps the unsigned subtraction below from wrapping around for 0 or 1.
  if (ends_in_a_row <= 1) return {.reload_now = true, .delay = {}};
  // The second end in a row is attempt 0 and waits 1 s, the third 2 s, the seventh 32 s, and from
  // the eighth on 60 s.
  return {.reload_now = false, .delay = retry_delay(ends_in_a_row - 2, CRASH_RELOAD_FIRST)};
}

CrashPlan plan_after_crash(unsigned ends_in_a_row, std::chrono::steady_clock::time_point now) {
  const CrashReaction reaction = react_to_crash(ends_in_a_row);
  return {.reload_at = now + reaction.delay, .shows_notice = !reaction.reload_now};
}

std::string reload_address(std::string_view server_address, std::string_view server_url,
                           std::string_view shown) {
  // The server address serves for the test, the server URL as the fallback to load.
  if (is_within_server(server_address, shown)) return std::string(shown);
  return std::string(server_url);
}

std::optional<LoadFailure> classify_load_error(LoadError error,
                                               const std::function<bool()>& is_network_available) {
  switch (error) {
    case LoadError::Cancelled:
    case LoadError::Refused:
      return std::nullopt;
    case LoadError::Tls:
      return LoadFailure::NotSecure;
    case LoadError::Network:
      // The function must hold a callable here, since calling an empty std::function throws.
      return is_network_available() ? LoadFailure::Unreachable : LoadFailure::Offline;
  }
  return std::nullopt;
}

std::string_view failure_title(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::Offline:
      return tr("Sie sind offline");
    case LoadFailure::Unreachable:
      return tr("Der Server ist nicht erreichbar");
    case LoadFailure::NotSecure:
      return tr("Die Verbindung ist nicht sicher");
  }
  return "";
}

bool retries_by_timer(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::Offline:
    case LoadFailure::Unreachable:
      return true;
    case LoadFailure::NotSecure:
      return false;
  }
  return false;
}

CrashPlan RecoverySchedule::web_process_ended(TimePoint now) {
  // note_end changes the count, so each ended process must be reported once.
  return plan_after_crash(crashes_.note_end(now), now);
}

void RecoverySchedule::reload_started(TimePoint now) { crashes_.note_start(now); }

std::optional<RecoverySchedule::TimePoint> RecoverySchedule::load_failed(LoadFailure failure,
                                                                         TimePoint now) {
  // The retry that led here is over; left set, the flag would make network_back answer nullopt.
  is_retrying_ = false;
  // The increment comes after the use: the first failure waits 2 s, the next 4 s, then 8 s. The
  // due time is stored even for a failure without a timer, because network_back reads it.
  load_retry_due_ = now + retry_delay(load_failures_++, LOAD_RETRY_FIRST);
  if (!retries_by_timer(failure)) return std::nullopt;
  return load_retry_due_;
}

void RecoverySchedule::retry_started() { is_retrying_ = true; }

std::optional<RecoverySchedule::TimePoint> RecoverySchedule::network_back(TimePoint now) const {
  if (is_retrying_) return std::nullopt;
  // With a retry due at 8 s, a network back at 3 s still waits until 8, and one back at 20 s
  // retries at once.
  return std::max(now, load_retry_due_);
}

void RecoverySchedule::page_committed() {
  // The crash count stays as it is, so a page that loads and soon ends its process again still
  // meets the longer waits.
  load_failures_ = 0;
  is_retrying_ = false;
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersands written here are not escaped again. Bytes of
  // multi-byte UTF-8 characters match no case and pass unchanged.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string failure_page_html(LoadFailure failure, std::string_view address) {
  return local_page(failure_title(failure), failure_detail(failure), address,
                    tr("Erneut versuchen"));
}

NoticeTexts crash_notice_texts(std::string_view address,
                               std::optional<std::chrono::milliseconds> reload_in) {
  NoticeTexts texts{.title = tr("Die Anwendung wurde unerwartet beendet"),
                    .detail = tr("Wird neu geladen …"),
                    .address = std::string(address),
                    .button = tr("Jetzt neu laden")};
  if (reload_in && reload_in->count() > 0) {
    // Rounded up, so any time left shows at least one second: 1 ms gives 1, 1500 ms gives 2.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(*reload_in).count();
    texts.detail = tr_count(
        "Die Anwendung wird in %d Sekunde neu geladen. Sie können sie auch jetzt neu laden.",
        "Die Anwendung wird in %d Sekunden neu geladen. Sie können sie auch jetzt neu laden.",
        static_cast<unsigned long>(seconds));
  }
  return texts;
}

std::chrono::milliseconds countdown_tick(std::chrono::milliseconds reload_in) {
  // Without this, zero time left would come out below as a tick of a full second.
  if (reload_in.count() <= 0) return std::chrono::milliseconds{0};
  // The rounding must match crash_notice_texts. At 2500 ms the notice says 3; the tick is 2500 -
  // 2000 = 500 ms, after which it says 2. At exactly 2000 ms the tick is a full second.
  const auto whole_seconds_after =
      std::chrono::ceil<std::chrono::seconds>(reload_in) - std::chrono::seconds{1};
  return reload_in - whole_seconds_after;
}

}  // namespace tolvi
