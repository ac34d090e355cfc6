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

/// The system a release is built for, as its manifest's and archive's names
/// spell it ("linux", "x86_64").
struct ReleaseTarget {
  std::string_view platform;
  std::string_view arch;
};

/// This build's own target.
ReleaseTarget this_release_target();

/// The bytes a release's signature covers, so that no member of the offer
/// can be swapped on its own and a release signed for one system is never
/// installed on another:
///   "tolvi-release-v2\n" PLATFORM "\n" ARCH "\n" VERSION "\n" URL "\n"
///   lowercase(SHA256) "\n"
/// PLATFORM and ARCH those of `target`, VERSION and URL exactly as in the
/// manifest; only ASCII letters of the digest are lowered. The first line
/// names the layout: a signature over another layout never verifies.
std::string signed_release_bytes(const Manifest& manifest, const ReleaseTarget& target);

/// Decodes standard padded base64 (RFC 4648 alphabet, length a multiple of
/// four, "=" only at the end, unused bits zero). nullopt for anything else,
/// whitespace included.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

/// Checks an Ed25519 signature of `message` by `key`; the platform supplies it.
using VerifyEd25519 = bool (*)(const std::array<std::uint8_t, RELEASE_KEY_BYTES>& key,
                               std::string_view message,
                               const std::array<std::uint8_t, RELEASE_SIGNATURE_BYTES>& signature);

/// Whether the manifest may be offered on `target` by a build whose release
/// key is `public_key_base64`: with no key every manifest may, its
/// "signature" ignored; with a key only one whose signature decodes and
/// verifies over signed_release_bytes for `target`. A key that does not
/// decode to 32 bytes trusts nothing.
bool is_release_trusted(const Manifest& manifest, const ReleaseTarget& target,
                        std::string_view public_key_base64, VerifyEd25519 verify);

}  // namespace tolvi
