#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

}  // namespace tolvi
