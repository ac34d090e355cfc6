// libFuzzer target for the release manifest reader. Besides staying within
// memory and undefined-behaviour bounds, a version that reads is dotted
// numbers and its key orders strictly; a manifest that reads must read the
// same with whitespace after it and in its array form, and must stop reading
// when other text follows. A signature
// read from the object form is kept in the array form when it has the shape
// of one; the signed bytes always end the version, address and digest lines.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "page/page_calls.h"
#include "update/manifest.h"
#include "update/release_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (const std::optional<tolvi::VersionKey> key = tolvi::parse_version(text)) {
    const tolvi::VersionKey current = *tolvi::parse_version("0.3.0");
    if (key->empty() || tolvi::is_newer(*key, *key)) std::abort();
    if (tolvi::is_newer(*key, current) && tolvi::is_newer(current, *key)) std::abort();
    // Only dotted numbers read as a version.
    if (text.find_first_not_of("0123456789.") != std::string::npos) std::abort();
  }

  const std::optional<tolvi::Manifest> manifest = tolvi::read_manifest(text);
  if (!manifest) return 0;
  if (text.size() + 2 <= tolvi::MAX_MANIFEST_BYTES &&
      tolvi::read_manifest(text + " \n") != manifest) {
    std::abort();
  }
  if (tolvi::read_manifest(text + "x").has_value()) std::abort();
  const std::string array = "[" + tolvi::json_string(manifest->version) + "," +
                            tolvi::json_string(manifest->url) + "," +
                            tolvi::json_string(manifest->sha256);
  tolvi::Manifest unsigned_manifest = *manifest;
  unsigned_manifest.signature.clear();
  if (tolvi::read_manifest(array + "]") != unsigned_manifest) std::abort();
  const std::optional<std::vector<std::uint8_t>> signature =
      tolvi::decode_base64(manifest->signature);
  const bool is_signature_shaped = signature && signature->size() == 64;
  if (tolvi::read_manifest(array + "," + tolvi::json_string(manifest->signature) + "]") !=
      (is_signature_shaped ? manifest : std::nullopt)) {
    std::abort();
  }
  const std::string bytes = tolvi::signed_release_bytes(*manifest, {"linux", "x86_64"});
  if (!bytes.starts_with("tolvi-release-v2\nlinux\nx86_64\n") || !bytes.ends_with("\n")) {
    std::abort();
  }
  return 0;
}
