#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/manifest.h"

namespace tolvi {

/// Sizes of a raw Ed25519 public key and signature.
inline constexpr std::size_t RELEASE_KEY_BYTES = 32;
inline constexpr std::size_t RELEASE_SIGNATURE_BYTES = 64;

/// The bytes a release's signature covers, so that no member of the offer
/// can be swapped on its own:
///   "tolvi-release-v1\n" VERSION "\n" URL "\n" lowercase(SHA256) "\n"
/// VERSION and URL exactly as in the manifest; only ASCII letters of the
/// digest are lowered.
std::string signed_release_bytes(const Manifest& manifest);

/// Decodes standard padded base64 (RFC 4648 alphabet, length a multiple of
/// four, "=" only at the end, unused bits zero). nullopt for anything else,
/// whitespace included.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

/// Checks an Ed25519 signature of `message` by `key`; the platform supplies it.
using VerifyEd25519 = bool (*)(const std::array<std::uint8_t, RELEASE_KEY_BYTES>& key,
                               std::string_view message,
                               const std::array<std::uint8_t, RELEASE_SIGNATURE_BYTES>& signature);

/// Whether the manifest may be offered by a build whose release key is
/// `public_key_base64`: with no key every manifest may, its "signature"
/// ignored; with a key only one whose signature decodes and verifies over
/// signed_release_bytes. A key that does not decode to 32 bytes trusts nothing.
bool is_release_trusted(const Manifest& manifest, std::string_view public_key_base64,
                        VerifyEd25519 verify);

}  // namespace tolvi
