/*
 * Turns JSON text into a JsonValue tree and reads scalars back out of it. parse_json screens the
 * text and drives a TreeBuilder with SAX events: open() pushes a container on a stack, close()
 * pops it, and add() puts a finished value into the container on top or, when none is open, makes
 * it the root. A callback that returns false ends the parse, and the partly built tree is then
 * dropped.
 */
#include "base/json_tree.h"

#include <nlohmann/json.hpp>

namespace tolvi {
namespace {

/// Builds a JsonValue tree from nlohmann's SAX events, refusing documents
/// nested deeper than the limit before they are built.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TreeBuilder(int max_depth) : max_depth_(max_depth) {}

  std::optional<JsonValue> take() { return std::move(root_); }

  bool null() override { return add(JsonValue{}); }
  bool boolean(bool value) override {
    JsonValue v;
    v.kind = JsonValue::Kind::Boolean;
    v.boolean = value;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t value) override {
    // The parser reports only negative integers here, and "-0" as zero.
    JsonValue v;
    // Zero keeps the default number 0 and so reads back as an unsigned value; for -5 only the kind
    // is kept.
    if (value == 0) {
      v.kind = JsonValue::Kind::Unsigned;
    } else {
      v.kind = JsonValue::Kind::Negative;
    }
    return add(std::move(v));
  }
  bool number_unsigned(number_unsigned_t value) override {
    JsonValue v;
    v.kind = JsonValue::Kind::Unsigned;
    v.number = value;
    return add(std::move(v));
  }
  // Whole numbers too large for 64 bits arrive here as well as 1.0 and 1e3. The value is not
  // stored, and the integer readers refuse this kind.
  bool number_float(number_float_t, const string_t&) override {
    JsonValue v;
    v.kind = JsonValue::Kind::Fraction;
    return add(std::move(v));
  }
  bool string(string_t& value) override {
    JsonValue v;
    v.kind = JsonValue::Kind::String;
    v.string = std::move(value);
    return add(std::move(v));
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(JsonValue::Kind::Object); }
  bool key(string_t& name) override {
    pending_keys_.back() = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonValue::Kind::Array); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool open(JsonValue::Kind kind) {
    // Tested before the push: with max_depth 2, "[[" is accepted and a third "[" ends the parse.
    // Scalars add no level.
    if (static_cast<int>(stack_.size()) >= max_depth_) return false;
    JsonValue v;
    v.kind = kind;
    stack_.push_back(std::move(v));
    // Arrays get a slot too, though they never use it, so that the tops of both stacks belong to
    // the same container.
    pending_keys_.emplace_back();
    return true;
  }

  bool close() {
    // The container leaves both stacks before add() runs, so that add() finds its parent on top.
    JsonValue done = std::move(stack_.back());
    stack_.pop_back();
    pending_keys_.pop_back();
    return add(std::move(done));
  }

  bool add(JsonValue value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return true;
    }
    JsonValue& parent = stack_.back();
    if (parent.kind == JsonValue::Kind::Array) {
      parent.items.push_back(std::move(value));
    } else {
      // key() stored this name before the value began. An object nested in the value used a slot
      // of its own, so the name is still intact.
      parent.members.push_back({std::move(pending_keys_.back()), std::move(value)});
    }
    return true;
  }

  int max_depth_;
  std::vector<JsonValue> stack_;
  std::vector<std::string> pending_keys_;
  std::optional<JsonValue> root_;
};

}  // namespace

std::optional<JsonValue> parse_json(std::string_view text, int max_depth) {
  // The parser would skip a byte order mark and stop at a NUL byte as if the
  // input ended there; neither belongs in JSON text.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  TreeBuilder builder(max_depth);
  // strict=true refuses anything but whitespace after the value; the SAX
  // parser never throws for syntax errors, only reports them.
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                   nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return builder.take();
}

bool read_json(const JsonValue& value, std::uint64_t& out) {
  if (value.kind != JsonValue::Kind::Unsigned) return false;
  out = value.number;
  return true;
}

bool read_json(const JsonValue& value, std::uint32_t& out) {
  // The range is checked before the cast: 4294967296 is refused instead of wrapping to 0, and out
  // stays as it was.
  if (value.kind != JsonValue::Kind::Unsigned ||
      value.number > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  out = static_cast<std::uint32_t>(value.number);
  return true;
}

bool read_json(const JsonValue& value, bool& out) {
  if (value.kind != JsonValue::Kind::Boolean) return false;
  out = value.boolean;
  return true;
}

bool read_json(const JsonValue& value, std::string& out) {
  if (value.kind != JsonValue::Kind::String) return false;
  out = value.string;
  return true;
}

}  // namespace tolvi
