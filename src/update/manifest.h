#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi {

/// The release manifest: the newest release for this platform.
struct Manifest {
  std::string version;
  /// Address of the release archive, used unchanged.
  std::string url;
  /// SHA-256 digest of the archive as hexadecimal text, in either case.
  std::string sha256;
  /// Base64 of the release's Ed25519 signature (see release_signature.h);
  /// empty when the manifest carries none. Defaulted, so three-member
  /// initialisers stay complete.
  std::string signature{};

  bool operator==(const Manifest&) const = default;
};

/// The largest manifest body that is read.
inline constexpr std::size_t MAX_MANIFEST_BYTES = 10 * 1024 * 1024;

/// Reads a manifest body: an object with the string members "version", "url"
/// and "sha256" (each exactly once, other members ignored) or an array of
/// exactly those three strings in that order. nullopt for anything else,
/// including a body longer than MAX_MANIFEST_BYTES.
/// The signature is optional and never makes a manifest unreadable: in the
/// object form the member "signature" when it is a string and appears once
/// (else the signature stays empty), in the array form a fourth string that
/// is base64 of 64 bytes (any other fourth element: nullopt).
std::optional<Manifest> read_manifest(std::string_view body);

/// A comparable form of a version text; never empty.
using VersionKey = std::vector<std::uint64_t>;

/// The one grammar of a release version, shared with the release scripts
/// (scripts/release-env.sh): dotted numbers such as 0.3.1, that is pieces of
/// one or more ASCII digits (leading zeros allowed) joined by single dots,
/// each at most 18446744073709551615. Its key is the pieces' numbers in
/// order; nullopt for any other text, so that a version that would not order
/// (1.2.3~rc1, 2.0.0-rc1, 1.2.3+b1) is never compared at all.
std::optional<VersionKey> parse_version(std::string_view text);

/// True when `candidate` orders after `current`: at the first differing
/// element the larger number wins; with an equal beginning the longer key wins.
bool is_newer(const VersionKey& candidate, const VersionKey& current);

}  // namespace tolvi
