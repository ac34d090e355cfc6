/*
 * Looks for updates on a detached thread: each round fetches and parses the manifest, derives an
 * offer for the running version and posts it to the event loop, then sleeps. A failed round posts
 * nothing, and the next round is its only retry.
 */
#include "update/update_checker.h"

#include <thread>

#include "main/config.h"
#include "main/threads.h"
#include "update/install_target.h"
#include "update/manifest.h"
#include "update/update_check.h"
#include "update/updater.h"

namespace tolvi {
namespace {}  // namespace

std::optional<UpdateStatus> check_for_update(const std::string& url, const HttpOptions& options) {
  const std::optional<std::string> body = http_get_text(url, MAX_MANIFEST_BYTES, options);
  if (!body) return std::nullopt;
  const std::optional<Manifest> manifest = read_manifest(*body);
  if (!manifest) return std::nullopt;
  return offer_for(*manifest, CURRENT_VERSION, [] { return install_target().has_value(); });
}

void run_update_checks(const LoopSender& sender, const std::string& url, const HttpOptions& options,
                       const std::function<bool()>& wait_for_next_check) {
  // The first check runs at once; the wait comes after each check, failed ones included.
  do {
    // Caught inside the loop, so that a throw does not end the checks to come.
    try {
      if (std::optional<UpdateStatus> offer = check_for_update(url, options)) {
        sender.post_event(event::UpdateChanged{std::move(*offer)});
      }
    } catch (...) {
      // Out of memory: this check is lost like any other failed one.
    }
  } while (wait_for_next_check());
}

namespace {

/// The checker thread's body; never returns.
void run_update_checker(LoopSender sender, std::string url) {
  run_update_checks(sender, url, default_http_options(), [] {
    std::this_thread::sleep_for(CHECK_INTERVAL);
    return true;
  });
}

}  // namespace

void start_update_checker(LoopSender sender) {
  // Read once, before the thread starts, so later changes to the environment do not reach it.
  std::string url = manifest_url(process_env());
  // The lambda is mutable so that its captures can be moved out, which lets its body run only
  // once.
  spawn_detached([sender = std::move(sender), url = std::move(url)]() mutable {
    run_update_checker(std::move(sender), std::move(url));
  });
}

}  // namespace tolvi
