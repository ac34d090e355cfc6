#pragma once

#include <string_view>

namespace tolvi {

/// The release public key this executable trusts (base64 of the raw 32-byte
/// Ed25519 key, the build setting TOLVI_RELEASE_PUBLIC_KEY); empty when the
/// build has none and manifests need no signature. Linked in per executable,
/// so a test executable can carry its own.
std::string_view release_public_key();

}  // namespace tolvi
