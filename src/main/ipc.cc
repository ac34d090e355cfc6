/*
 * Decodes one JSON text into a typed Ipc message, or into nothing when a part of it does not fit.
 * decode_ipc() parses the text and finds the type, in an object's "type" member or an array's
 * first item, and decode_kind() picks the field table for it. finish() then fills the message
 * through read_record() or read_tuple(), whose table entries call the read() overload for each
 * member's type. A new kind with fields needs a table and a branch in decode_kind().
 */
#include "main/ipc.h"

#include <array>
#include <limits>
#include <span>

#include "base/json_tree.h"

namespace tolvi {
namespace {

constexpr int MAX_NESTING = 127;

// The scalar overloads convert nothing: a value of another kind fails and leaves `out` as it was.
bool read(const JsonValue& v, std::uint64_t& out) {
  if (v.kind != JsonValue::Kind::Unsigned) return false;
  out = v.number;
  return true;
}

bool read(const JsonValue& v, std::uint32_t& out) {
  // 4294967295 still fits; 4294967296 fails instead of wrapping to 0.
  if (v.kind != JsonValue::Kind::Unsigned || v.number > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  out = static_cast<std::uint32_t>(v.number);
  return true;
}

bool read(const JsonValue& v, bool& out) {
  if (v.kind != JsonValue::Kind::Boolean) return false;
  out = v.boolean;
  return true;
}

bool read(const JsonValue& v, std::string& out) {
  if (v.kind != JsonValue::Kind::String) return false;
  out = v.string;
  return true;
}

bool read(const JsonValue& v, std::vector<TrayBot>& out);

/// One named field of a record and where its decoded value goes.
template <typename T>
struct Field {
  std::string_view name;
  bool (*decode)(const JsonValue&, T&);
};

// The member's C++ name becomes its JSON name, so renaming a member changes which messages are
// accepted. Its C++ type selects the read() overload.
#define TOLVI_FIELD(Type, member)                                          \
  Field<Type> {                                                            \
#member, [](const JsonValue& v, Type& t) { return read(v, t.member); } \
  }

/// Object form: members in any order, other names ignored, every field
/// exactly once. Array form: exactly the fields, in field order.
template <typename T, std::size_t N>
bool read_record(std::span<const JsonMember> members, const std::array<Field<T>, N>& fields,
                 T& out) {
  std::array<bool, N> seen{};
  for (const JsonMember& member : members) {
    const std::string& name = member.name;
    const JsonValue& value = member.value;
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].name != name) continue;
      // A repeated field fails even when both values are equal. By then `out` may be partly
      // filled, so callers discard it on failure.
      if (seen[i] || !fields[i].decode(value, out)) return false;
      seen[i] = true;
      break;
    }
  }
  for (bool was_seen : seen) {
    if (!was_seen) return false;
  }
  return true;
}

// Item i goes to field i; a missing or extra item fails before anything is decoded.
template <typename T, std::size_t N>
bool read_tuple(std::span<const JsonValue> items, const std::array<Field<T>, N>& fields, T& out) {
  if (items.size() != N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (!fields[i].decode(items[i], out)) return false;
  }
  return true;
}

// The form is chosen for each value by itself, so a message in object form may list its bots as
// arrays, and the other way round.
template <typename T, std::size_t N>
bool read_value(const JsonValue& v, const std::array<Field<T>, N>& fields, T& out) {
  if (v.kind == JsonValue::Kind::Object) return read_record(std::span(v.members), fields, out);
  if (v.kind == JsonValue::Kind::Array) return read_tuple(std::span(v.items), fields, out);
  return false;
}

// The order of entries is the item order of the array form: id, name, color, unread, running. The
// object form does not depend on it.
const std::array<Field<TrayBot>, 5> BOT_FIELDS = {
    TOLVI_FIELD(TrayBot, id),     TOLVI_FIELD(TrayBot, name),    TOLVI_FIELD(TrayBot, color),
    TOLVI_FIELD(TrayBot, unread), TOLVI_FIELD(TrayBot, running),
};

bool read(const JsonValue& v, std::vector<TrayBot>& out) {
  if (v.kind != JsonValue::Kind::Array) return false;
  out.clear();
  out.reserve(v.items.size());
  for (const JsonValue& item : v.items) {
    TrayBot bot;
    // One bad bot fails the whole list, and `out` then holds just the bots read before it.
    if (!read_value(item, BOT_FIELDS, bot)) return false;
    out.push_back(std::move(bot));
  }
  return true;
}

const std::array<Field<ipc::Permission>, 1> PERMISSION_FIELDS = {TOLVI_FIELD(ipc::Permission, id)};
const std::array<Field<ipc::RequestPermission>, 1> REQUEST_PERMISSION_FIELDS = {
    TOLVI_FIELD(ipc::RequestPermission, id)};
const std::array<Field<ipc::Notify>, 3> NOTIFY_FIELDS = {
    TOLVI_FIELD(ipc::Notify, title), TOLVI_FIELD(ipc::Notify, body), TOLVI_FIELD(ipc::Notify, bot)};
const std::array<Field<ipc::State>, 5> STATE_FIELDS = {
    TOLVI_FIELD(ipc::State, bots),          TOLVI_FIELD(ipc::State, badge),
    TOLVI_FIELD(ipc::State, notifications), TOLVI_FIELD(ipc::State, tray),
    TOLVI_FIELD(ipc::State, show_badge),
};
const std::array<Field<ipc::UpdateState>, 1> UPDATE_STATE_FIELDS = {
    TOLVI_FIELD(ipc::UpdateState, id)};
// With an empty table, read_tuple() accepts only an empty item list.
const std::array<Field<ipc::Quit>, 0> NO_FIELDS_QUIT = {};
const std::array<Field<ipc::Update>, 0> NO_FIELDS_UPDATE = {};

#undef TOLVI_FIELD

/// The fields other than "type", in whichever form the message came.
struct Body {
  // Says which span below carries the fields; decode_ipc() leaves the other empty.
  bool is_tuple = false;
  // The spans own nothing: they point into the JSON tree held by decode_ipc(), which must outlive
  // the Body.
  std::span<const JsonMember> members;
  std::span<const JsonValue> items;
};

template <typename T, std::size_t N>
std::optional<Ipc> finish(const Body& body, const std::array<Field<T>, N>& fields) {
  // Filled as a local, so a failure halfway gives nullopt and never a half-filled message.
  T message;
  bool ok = body.is_tuple ? read_tuple(body.items, fields, message)
                          : read_record(body.members, fields, message);
  if (!ok) return std::nullopt;
  return Ipc{std::move(message)};
}

std::optional<Ipc> decode_kind(std::string_view type, const Body& body) {
  if (type == "permission") return finish(body, PERMISSION_FIELDS);
  if (type == "request_permission") return finish(body, REQUEST_PERMISSION_FIELDS);
  if (type == "notify") return finish(body, NOTIFY_FIELDS);
  if (type == "state") return finish(body, STATE_FIELDS);
  if (type == "update_state") return finish(body, UPDATE_STATE_FIELDS);
  // Quit and update carry nothing; in the object form every other member is
  // ignored, while the array form must be the bare type.
  if (type == "quit") {
    // ["quit"] decodes, ["quit", 1] fails on its extra item, and {"type": "quit", "x": 1} decodes.
    if (body.is_tuple) return finish(body, NO_FIELDS_QUIT);
    return Ipc{ipc::Quit{}};
  }
  if (type == "update") {
    if (body.is_tuple) return finish(body, NO_FIELDS_UPDATE);
    return Ipc{ipc::Update{}};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Ipc> decode_ipc(std::string_view text) {
  std::optional<JsonValue> root = parse_json(text, MAX_NESTING);
  if (!root) return std::nullopt;

  if (root->kind == JsonValue::Kind::Array) {
    if (root->items.empty() || root->items.front().kind != JsonValue::Kind::String) {
      return std::nullopt;
    }
    // The first item was the type, so the fields start at the second: ["notify", a, b, c] leaves
    // three items for the three entries of NOTIFY_FIELDS. The check for an empty array above keeps
    // subspan(1) within bounds.
    Body body{.is_tuple = true, .members = {}, .items = std::span(root->items).subspan(1)};
    return decode_kind(root->items.front().string, body);
  }
  if (root->kind != JsonValue::Kind::Object) return std::nullopt;

  const JsonValue* type = nullptr;
  for (const JsonMember& member : root->members) {
    if (member.name != "type") continue;
    // The scan goes on after the first "type", so that a second one fails the message wherever it
    // stands.
    if (type != nullptr || member.value.kind != JsonValue::Kind::String) return std::nullopt;
    type = &member.value;
  }
  if (type == nullptr) return std::nullopt;
  // "type" is no field name of any kind, so it is skipped with the others.
  Body body{.is_tuple = false, .members = std::span(root->members), .items = {}};
  return decode_kind(type->string, body);
}

}  // namespace tolvi
