/*
 * Builds the address a release manifest is fetched from and turns a fetched manifest into an
 * offer. The two halves share no state: the address comes from the environment and build
 * constants, the offer from the manifest, the running version and the caller's `can_install`.
 */
#include "update/update_offer.h"

#include "base/product.h"
#include "base/text.h"
#include "update/archive_digest.h"

namespace tolvi {

std::string manifest_url(const EnvLookup& env, std::string_view arch) {
  std::optional<std::string> base = env("TOLVI_UPDATE_URL");
  // Stripping comes after this choice, so it applies to either base: one ending in "/x//" gives
  // "/x/desktop-…".
  if (!base || !is_valid_utf8(*base)) base = std::string(DOWNLOAD_PAGE);
  std::string url = strip_trailing_slashes(*base);
  url += "/desktop-";
  url += PLATFORM_NAME;
  url += '-';
  url += arch;
  url += ".json";
  return url;
}

std::string manifest_url(const EnvLookup& env) { return manifest_url(env, BUILD_ARCH); }

std::optional<UpdateStatus> offer_for(const Manifest& manifest, std::string_view current_version,
                                      const std::function<bool()>& can_install) {
  const std::optional<VersionKey> candidate = parse_version(manifest.version);
  const std::optional<VersionKey> current = parse_version(current_version);
  if (!candidate || !current || !is_newer(*candidate, *current)) return std::nullopt;
  // Lowered before the test, so a digest in capitals passes and is stored in the form UpdateStatus
  // promises.
  std::string digest = ascii_lower(manifest.sha256);
  if (!is_sha256_hex(digest)) return std::nullopt;
  UpdateStatus offer;
  offer.version = manifest.version;
  offer.url = manifest.url;
  offer.sha256 = std::move(digest);
  offer.phase = UpdatePhase::Available;
  offer.can_install = can_install();
  return offer;
}

}  // namespace tolvi
