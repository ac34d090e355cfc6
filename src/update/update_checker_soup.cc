#include "update/update_checker_soup.h"

#include <thread>

#include "base/env.h"
#include "base/product.h"
#include "base/threads.h"
#include "update/ed25519_nettle.h"
#include "update/install_target_posix.h"
#include "update/manifest.h"
#include "update/release_key.h"
#include "update/release_signature.h"
#include "update/update_offer.h"

namespace tolvi {

std::optional<UpdateStatus> check_for_update(const std::string& url, const HttpOptions& options) {
  // The manifest vouches for the archive: asked for over https, it is read
  // over https. The archive itself may come over http, its digest checked.
  HttpOptions manifest_options = options;
  manifest_options.https_redirects = HttpsRedirects::StayHttps;
  const Expected<std::string> body = http_get_text(url, MAX_MANIFEST_BYTES, manifest_options);
  if (!body) return std::nullopt;
  const std::optional<Manifest> manifest = read_manifest(*body);
  if (!manifest || !is_release_trusted(*manifest, this_release_target(), release_public_key(),
                                       verify_ed25519_nettle)) {
    return std::nullopt;
  }
  return offer_for(*manifest, CURRENT_VERSION, [] { return install_target().has_value(); });
}

void run_update_checks(const std::function<void(UpdateStatus)>& report_offer,
                       const std::string& url, const HttpOptions& options,
                       const std::function<bool()>& wait_for_next_check) {
  do {
    try {
      if (std::optional<UpdateStatus> offer = check_for_update(url, options)) {
        report_offer(std::move(*offer));
      }
    } catch (...) {
      // Out of memory: this check is lost like any other failed one.
    }
  } while (wait_for_next_check());
}

namespace {

/// The checker thread's body; never returns.
void run_update_checker(const std::function<void(UpdateStatus)>& report_offer,
                        const std::string& url) {
  run_update_checks(report_offer, url, default_http_options(), [] {
    std::this_thread::sleep_for(CHECK_INTERVAL);
    return true;
  });
}

}  // namespace

void start_update_checker(std::function<void(UpdateStatus)> report_offer) {
  std::string url = manifest_url(process_env());
  spawn_detached([report_offer = std::move(report_offer), url = std::move(url)] {
    run_update_checker(report_offer, url);
  });
}

}  // namespace tolvi
