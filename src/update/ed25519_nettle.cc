/*
 * Fits Nettle's Ed25519 check to the release key and signature arrays.
 */
#include "update/ed25519_nettle.h"

#include <nettle/eddsa.h>

namespace tolvi {

// Nettle receives key and signature as bare pointers, so their lengths are pinned here.
static_assert(RELEASE_KEY_BYTES == ED25519_KEY_SIZE);
static_assert(RELEASE_SIGNATURE_BYTES == ED25519_SIGNATURE_SIZE);

bool verify_ed25519_nettle(const std::array<std::uint8_t, RELEASE_KEY_BYTES>& key,
                           std::string_view message,
                           const std::array<std::uint8_t, RELEASE_SIGNATURE_BYTES>& signature) {
  // The length is passed along, so zero bytes inside the message are covered too.
  return ed25519_sha512_verify(key.data(), message.size(),
                               reinterpret_cast<const std::uint8_t*>(message.data()),
                               signature.data()) != 0;
}

}  // namespace tolvi
