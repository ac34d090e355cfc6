#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "main/event_queue.h"
#include "update/http_curl.h"
#include "update/update_status.h"

namespace tolvi {

/// Time from the end of one check to the start of the next.
inline constexpr std::chrono::seconds CHECK_INTERVAL{21600};

/// One check: fetches the manifest at `url` and yields the offer when it
/// names a release newer than this shell. Every failure yields nullopt.
std::optional<UpdateStatus> check_for_update(const std::string& url, const HttpOptions& options);

/// Checks, posts each offer, and checks again for as long as
/// `wait_for_next_check` (which sleeps between checks) returns true.
void run_update_checks(const LoopSender& sender, const std::string& url, const HttpOptions& options,
                       const std::function<bool()>& wait_for_next_check);

}  // namespace tolvi
