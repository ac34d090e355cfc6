#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi {

struct JsonMember;

/// A parsed JSON value that keeps what a map-based document loses: members in
/// their written order, duplicate names, and how a number was written. Strict
/// readers (page messages, release manifests) decide on top of it.
struct JsonValue {
  enum class Kind { Null, Boolean, Unsigned, Negative, Fraction, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  /// Set for Kind::Unsigned: a number written without fraction or exponent
  /// that fits in 64 bits unsigned.
  std::uint64_t number = 0;
  std::string string;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;
};

/// One member of an object, in written order.
struct JsonMember {
  std::string name;
  JsonValue value;
};

/// Parses exactly one JSON value, with only JSON whitespace around it.
/// Fails on invalid JSON or UTF-8, on trailing text, and on more than
/// `max_depth` levels of nested arrays and objects.
std::optional<JsonValue> parse_json(std::string_view text, int max_depth);

/// The nesting limit of the strict readers: deeper documents are refused, so
/// freeing a tree (which recurses) stays shallow.
inline constexpr int MAX_JSON_NESTING = 127;

/// Strict scalar readers: true, with `out` set, only for exactly that kind
/// (a number must be written as a whole number that fits).
bool read_json(const JsonValue& value, std::uint64_t& out);
bool read_json(const JsonValue& value, std::uint32_t& out);
bool read_json(const JsonValue& value, bool& out);
bool read_json(const JsonValue& value, std::string& out);

/// One named field of a record and how its value is read into a `T`.
template <typename T>
struct JsonField {
  std::string_view name;
  bool (*read)(const JsonValue&, T&);
};

/// A JsonField for `Type::member`, read by the read_json overload (found by
/// argument-dependent or ordinary lookup) for the member's type.
#define TOLVI_JSON_KEY(Type, key, member)                                            \
  ::tolvi::JsonField<Type> {                                                         \
    key, [](const ::tolvi::JsonValue& v, Type& t) { return read_json(v, t.member); } \
  }

#define TOLVI_JSON_FIELD(Type, member)                                                   \
  ::tolvi::JsonField<Type> {                                                             \
#member, [](const ::tolvi::JsonValue& v, Type& t) { return read_json(v, t.member); } \
  }

/// A record written as an object: members in any order, other names
/// ignored, every field exactly once.
template <typename T, std::size_t N>
bool read_json_object(std::span<const JsonMember> members,
                      const std::array<JsonField<T>, N>& fields, T& out) {
  std::array<bool, N> seen{};
  for (const JsonMember& member : members) {
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].name != member.name) continue;
      if (seen[i] || !fields[i].read(member.value, out)) return false;
      seen[i] = true;
      break;
    }
  }
  for (bool was_seen : seen) {
    if (!was_seen) return false;
  }
  return true;
}

/// A record written as an array: exactly the fields, in field order.
template <typename T, std::size_t N>
bool read_json_array(std::span<const JsonValue> items, const std::array<JsonField<T>, N>& fields,
                     T& out) {
  if (items.size() != N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (!fields[i].read(items[i], out)) return false;
  }
  return true;
}

/// A record in either form; false for any other kind of value.
template <typename T, std::size_t N>
bool read_json_record(const JsonValue& value, const std::array<JsonField<T>, N>& fields, T& out) {
  if (value.kind == JsonValue::Kind::Object) return read_json_object(value.members, fields, out);
  if (value.kind == JsonValue::Kind::Array) return read_json_array(value.items, fields, out);
  return false;
}

}  // namespace tolvi
