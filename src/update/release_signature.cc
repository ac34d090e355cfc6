/*
 * Decides whether a manifest may be offered. The key and the manifest's signature are decoded from
 * base64 to their fixed sizes, the signed text is rebuilt from manifest and target, and the
 * supplied verifier checks them together. Once a key is set, a decoding failure ends in refusal
 * before the verifier is called.
 */
#include "update/release_signature.h"

#include <algorithm>

#include "base/product.h"
#include "base/text.h"

namespace tolvi {
namespace {

/// The 6-bit value of a base64 letter, or -1.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_exactly(std::string_view text) {
  const std::optional<std::vector<std::uint8_t>> bytes = decode_base64(text);
  // Empty text decodes to zero bytes, so a manifest without a signature fails here on its size.
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace

ReleaseTarget this_release_target() { return {PLATFORM_NAME, BUILD_ARCH}; }

std::string signed_release_bytes(const Manifest& manifest, const ReleaseTarget& target) {
  std::string bytes = "tolvi-release-v2\n";
  // The line feed keeps neighbouring fields apart: without it "ab", "c" and "a", "bc" would give
  // the same bytes.
  for (std::string_view line : {target.platform, target.arch, std::string_view(manifest.version),
                                std::string_view(manifest.url)}) {
    bytes += line;
    bytes += '\n';
  }
  bytes += ascii_lower(manifest.sha256);
  bytes += '\n';
  return bytes;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // At most two "=" count as padding; a third stays in the text and is refused as a letter below.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const int value = base64_value(text[i]);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    bit_count += 6;
    // For "TQ==", T is 19 and Q is 16: after both, bits is 19 * 64 + 16 = 1232 with 12 bits held,
    // so 1232 >> 4 = 77 is stored and the low four bits, here zero, remain.
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> bit_count));
      bits &= (1u << bit_count) - 1;
    }
  }
  // Left-over bits must be zero, so each byte string has one encoding.
  if (bits != 0) return std::nullopt;
  return out;
}

bool is_release_trusted(const Manifest& manifest, const ReleaseTarget& target,
                        std::string_view public_key_base64, VerifyEd25519 verify) {
  if (public_key_base64.empty()) return true;
  const auto key = decode_exactly<RELEASE_KEY_BYTES>(public_key_base64);
  const auto signature = decode_exactly<RELEASE_SIGNATURE_BYTES>(manifest.signature);
  if (!key || !signature) return false;
  return verify(*key, signed_release_bytes(manifest, target), *signature);
}

}  // namespace tolvi
