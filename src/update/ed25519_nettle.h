#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "update/release_signature.h"

namespace tolvi {

/// Nettle's Ed25519 (SHA-512) check of `signature` over `message` by `key`;
/// a VerifyEd25519 for is_release_trusted. Safe on any thread.
bool verify_ed25519_nettle(const std::array<std::uint8_t, RELEASE_KEY_BYTES>& key,
                           std::string_view message,
                           const std::array<std::uint8_t, RELEASE_SIGNATURE_BYTES>& signature);

}  // namespace tolvi
