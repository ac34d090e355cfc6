#include "update/manifest.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/json_tree.h"
#include "update/release_signature.h"

namespace tolvi {
namespace {

const std::array<JsonField<Manifest>, 3> MANIFEST_FIELDS = {
    TOLVI_JSON_FIELD(Manifest, version),
    TOLVI_JSON_FIELD(Manifest, url),
    TOLVI_JSON_FIELD(Manifest, sha256),
};

/// A piece of a version: one or more ASCII digits whose value fits.
std::optional<std::uint64_t> read_piece(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t LIMIT = UINT64_MAX;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (LIMIT - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

/// Base64 of exactly an Ed25519 signature's 64 bytes.
bool is_signature_shaped(std::string_view text) {
  const std::optional<std::vector<std::uint8_t>> bytes = decode_base64(text);
  return bytes && bytes->size() == RELEASE_SIGNATURE_BYTES;
}

/// The object form's "signature": a string written once, else empty, so that
/// a build without a release key reads the manifest as if it were absent.
std::string object_signature(const JsonValue& document) {
  const JsonValue* found = nullptr;
  for (const JsonMember& member : document.members) {
    if (member.name != "signature") continue;
    if (found != nullptr) return {};
    found = &member.value;
  }
  if (found == nullptr || found->kind != JsonValue::Kind::String) return {};
  return found->string;
}

}  // namespace

std::optional<Manifest> read_manifest(std::string_view body) {
  if (body.size() > MAX_MANIFEST_BYTES) return std::nullopt;
  std::optional<JsonValue> document = parse_json(body, MAX_JSON_NESTING);
  if (!document) return std::nullopt;
  Manifest manifest;
  if (document->kind == JsonValue::Kind::Array && document->items.size() == 4) {
    // The signed array form: the three members, then the signature. A fourth
    // element that is no signature at all stays a malformed array.
    const std::span<const JsonValue> items(document->items);
    if (!read_json_array(items.first(3), MANIFEST_FIELDS, manifest) ||
        !read_json(items[3], manifest.signature) || !is_signature_shaped(manifest.signature)) {
      return std::nullopt;
    }
    return manifest;
  }
  if (!read_json_record(*document, MANIFEST_FIELDS, manifest)) return std::nullopt;
  if (document->kind == JsonValue::Kind::Object) manifest.signature = object_signature(*document);
  return manifest;
}

std::optional<VersionKey> parse_version(std::string_view text) {
  VersionKey key;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::optional<std::uint64_t> piece = read_piece(text.substr(0, dot));
    if (!piece) return std::nullopt;
    key.push_back(*piece);
    if (dot == std::string_view::npos) return key;
    text.remove_prefix(dot + 1);
  }
}

bool is_newer(const VersionKey& candidate, const VersionKey& current) {
  const std::size_t common = std::min(candidate.size(), current.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (candidate[i] != current[i]) return candidate[i] > current[i];
  }
  return candidate.size() > current.size();
}

}  // namespace tolvi
