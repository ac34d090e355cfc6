#pragma once

#include <string>
#include <string_view>

namespace tolvi {

/// Why an installation failed when the archive's digest could not be
/// computed.
inline constexpr std::string_view DIGEST_NOT_COMPUTED =
    "the archive's SHA-256 could not be computed";

/// True when `digest` is exactly 64 lower-case hexadecimal digits.
bool is_sha256_hex(std::string_view digest);

/// True only when `computed` is a SHA-256 digest (is_sha256_hex) equal to
/// `expected`; an empty or malformed computed digest never matches, not even
/// an equal expected one.
bool is_digest_match(std::string_view computed, std::string_view expected);

/// The failure text when is_digest_match is false: DIGEST_NOT_COMPUTED when
/// `computed` is no digest, else checksum_mismatch(computed, expected).
std::string digest_mismatch(std::string_view computed, std::string_view expected);

}  // namespace tolvi
