#include "update/manifest.h"

#include <array>

#include "base/json_tree.h"

namespace tolvi {
namespace {

// Deeper documents are refused: the tree is freed recursively.
constexpr int MAX_NESTING = 127;

constexpr std::array<std::string_view, 3> FIELD_NAMES = {"version", "url", "sha256"};

std::string* field(Manifest& manifest, std::size_t index) {
  switch (index) {
    case 0:
      return &manifest.version;
    case 1:
      return &manifest.url;
    default:
      return &manifest.sha256;
  }
}

std::optional<Manifest> read_object(const std::vector<JsonMember>& members) {
  Manifest manifest;
  std::array<bool, FIELD_NAMES.size()> seen{};
  for (const JsonMember& member : members) {
    for (std::size_t i = 0; i < FIELD_NAMES.size(); ++i) {
      if (member.name != FIELD_NAMES[i]) continue;
      if (seen[i] || member.value.kind != JsonValue::Kind::String) return std::nullopt;
      seen[i] = true;
      *field(manifest, i) = member.value.string;
      break;
    }
  }
  for (bool was_seen : seen) {
    if (!was_seen) return std::nullopt;
  }
  return manifest;
}

std::optional<Manifest> read_array(const std::vector<JsonValue>& items) {
  if (items.size() != FIELD_NAMES.size()) return std::nullopt;
  Manifest manifest;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != JsonValue::Kind::String) return std::nullopt;
    *field(manifest, i) = items[i].string;
  }
  return manifest;
}

std::uint64_t read_piece(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t value = 0;
  constexpr std::uint64_t LIMIT = UINT64_MAX;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (LIMIT - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<Manifest> read_manifest(std::string_view body) {
  if (body.size() > MAX_MANIFEST_BYTES) return std::nullopt;
  std::optional<JsonValue> document = parse_json(body, MAX_NESTING);
  if (!document) return std::nullopt;
  if (document->kind == JsonValue::Kind::Object) return read_object(document->members);
  if (document->kind == JsonValue::Kind::Array) return read_array(document->items);
  return std::nullopt;
}

VersionKey parse_version(std::string_view text) {
  VersionKey key;
  for (;;) {
    const std::size_t dot = text.find('.');
    key.push_back(read_piece(text.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return key;
}

bool is_newer(const VersionKey& candidate, const VersionKey& current) {
  const std::size_t common = std::min(candidate.size(), current.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (candidate[i] != current[i]) return candidate[i] > current[i];
  }
  return candidate.size() > current.size();
}

}  // namespace tolvi
