#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"
#include "update/manifest.h"
#include "update/update_status.h"

namespace tolvi {

/// The release manifest's address: TOLVI_UPDATE_URL when set and valid UTF-8
/// (even when empty), else DOWNLOAD_PAGE; without trailing slashes, followed
/// by "/desktop-linux-" + `arch` + ".json".
std::string manifest_url(const EnvLookup& env, std::string_view arch);

/// The same for this build's architecture.
std::string manifest_url(const EnvLookup& env);

/// The offer for `manifest` when its version is newer than `current_version`,
/// with the digest in lower case; `can_install` is asked only then. No offer
/// when either version is outside the version grammar (parse_version), or
/// when the digest is not 64 hexadecimal digits: such a manifest could only
/// lead to a download that is thrown away.
std::optional<UpdateStatus> offer_for(const Manifest& manifest, std::string_view current_version,
                                      const std::function<bool()>& can_install);

}  // namespace tolvi
