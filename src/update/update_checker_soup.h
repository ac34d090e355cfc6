#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "net/http_soup.h"
#include "update/update_status.h"

namespace tolvi {

/// Time from the end of one check to the start of the next.
inline constexpr std::chrono::seconds CHECK_INTERVAL{21600};

/// One check: fetches the manifest at `url` (never redirected from https to
/// http, whatever `options` say) and yields the offer when it names a release
/// newer than this shell and, in a build with a release key, is signed by
/// that key. Every failure yields nullopt.
std::optional<UpdateStatus> check_for_update(const std::string& url, const HttpOptions& options);

/// Checks, reports each offer, and checks again for as long as
/// `wait_for_next_check` (which sleeps between checks) returns true.
void run_update_checks(const std::function<void(UpdateStatus)>& report_offer,
                       const std::string& url, const HttpOptions& options,
                       const std::function<bool()>& wait_for_next_check);

/// Starts the update checker on a detached thread: the manifest address is
/// taken from the environment now, the first check runs at once and each
/// next one CHECK_INTERVAL (six hours) after the last one ended, and every
/// newer release goes to `report_offer`.
void start_update_checker(std::function<void(UpdateStatus)> report_offer);

}  // namespace tolvi
