/*
 * Turns the text of a page message into one of the alternatives of Ipc. A message is either an
 * object with a "type" member or an array that begins with the type; decode_ipc tells the two
 * apart and puts the rest in a Body, decode_kind picks the field table for the type, and finish
 * fills the message from that table. A failure at any step gives nullopt instead of a half-filled
 * message. Body only borrows from the parsed tree, so it is good only while the root in decode_ipc
 * lives.
 */
#include "page/ipc.h"

#include <array>
#include <span>

#include "base/json_tree.h"

namespace tolvi {
namespace {

bool read_json(const JsonValue& v, std::vector<TrayBot>& out);

const std::array<JsonField<TrayBot>, 5> BOT_FIELDS = {
    TOLVI_JSON_FIELD(TrayBot, id),      TOLVI_JSON_FIELD(TrayBot, name),
    TOLVI_JSON_FIELD(TrayBot, color),   TOLVI_JSON_FIELD(TrayBot, unread),
    TOLVI_JSON_FIELD(TrayBot, running),
};

bool read_json(const JsonValue& v, std::vector<TrayBot>& out) {
  if (v.kind != JsonValue::Kind::Array) return false;
  out.clear();
  out.reserve(v.items.size());
  for (const JsonValue& item : v.items) {
    TrayBot bot;
    // One bad entry refuses the whole list. `out` then still holds the entries read before it, so
    // the caller must drop it, as finish does with its message.
    if (!read_json_record(item, BOT_FIELDS, bot)) return false;
    out.push_back(std::move(bot));
  }
  return true;
}

const std::array<JsonField<ipc::Permission>, 1> PERMISSION_FIELDS = {
    TOLVI_JSON_FIELD(ipc::Permission, id)};
const std::array<JsonField<ipc::RequestPermission>, 1> REQUEST_PERMISSION_FIELDS = {
    TOLVI_JSON_FIELD(ipc::RequestPermission, id)};
const std::array<JsonField<ipc::Notify>, 3> NOTIFY_FIELDS = {TOLVI_JSON_FIELD(ipc::Notify, title),
                                                             TOLVI_JSON_FIELD(ipc::Notify, body),
                                                             TOLVI_JSON_FIELD(ipc::Notify, bot)};
const std::array<JsonField<ipc::AssistantReport>, 5> STATE_FIELDS = {
    TOLVI_JSON_FIELD(ipc::AssistantReport, bots),
    TOLVI_JSON_FIELD(ipc::AssistantReport, badge),
    TOLVI_JSON_KEY(ipc::AssistantReport, "notifications", are_notifications_on),
    TOLVI_JSON_KEY(ipc::AssistantReport, "tray", wants_tray),
    TOLVI_JSON_KEY(ipc::AssistantReport, "show_badge", shows_badge),
};
const std::array<JsonField<ipc::UpdateOfferRequest>, 1> UPDATE_STATE_FIELDS = {
    TOLVI_JSON_FIELD(ipc::UpdateOfferRequest, id)};
const std::array<JsonField<ipc::StartAtLoginRequest>, 1> START_AT_LOGIN_FIELDS = {
    TOLVI_JSON_FIELD(ipc::StartAtLoginRequest, id)};
// Items of the array form have no names, so the order of a table matters: ["set_start_at_login",
// true, 7] sets `on` to true and `id` to 7.
const std::array<JsonField<ipc::SetStartAtLogin>, 2> SET_START_AT_LOGIN_FIELDS = {
    TOLVI_JSON_FIELD(ipc::SetStartAtLogin, on), TOLVI_JSON_FIELD(ipc::SetStartAtLogin, id)};
const std::array<JsonField<ipc::Quit>, 0> NO_FIELDS_QUIT = {};
const std::array<JsonField<ipc::Update>, 0> NO_FIELDS_UPDATE = {};

/// The fields other than "type", in whichever form the message came.
struct Body {
  bool is_tuple = false;
  std::span<const JsonMember> members;
  std::span<const JsonValue> items;
};

// T follows from the table passed in, so the choice of table also decides which alternative of Ipc
// comes out.
template <typename T, std::size_t N>
std::optional<Ipc> finish(const Body& body, const std::array<JsonField<T>, N>& fields) {
  T message;
  bool ok = body.is_tuple ? read_json_array(body.items, fields, message)
                          : read_json_object(body.members, fields, message);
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
    // The empty table makes finish check the length: ["quit"] passes, while ["quit", 1] does not.
    if (body.is_tuple) return finish(body, NO_FIELDS_QUIT);
    return Ipc{ipc::Quit{}};
  }
  if (type == "update") {
    if (body.is_tuple) return finish(body, NO_FIELDS_UPDATE);
    return Ipc{ipc::Update{}};
  }
  if (type == "start_at_login") return finish(body, START_AT_LOGIN_FIELDS);
  if (type == "set_start_at_login") return finish(body, SET_START_AT_LOGIN_FIELDS);
  return std::nullopt;
}

}  // namespace

std::optional<Ipc> decode_ipc(std::string_view text) {
  std::optional<JsonValue> root = parse_json(text, MAX_JSON_NESTING);
  if (!root) return std::nullopt;

  if (root->kind == JsonValue::Kind::Array) {
    // The test for an empty array must come first, because front() on an empty vector is
    // undefined.
    if (root->items.empty() || root->items.front().kind != JsonValue::Kind::String) {
      return std::nullopt;
    }
    Body body{.is_tuple = true, .members = {}, .items = std::span(root->items).subspan(1)};
    return decode_kind(root->items.front().string, body);
  }
  if (root->kind != JsonValue::Kind::Object) return std::nullopt;

  const JsonValue* type = nullptr;
  for (const JsonMember& member : root->members) {
    if (member.name != "type") continue;
    // The loop goes on after the first "type" so that a second one refuses the message, instead of
    // one of them winning silently.
    if (type != nullptr || member.value.kind != JsonValue::Kind::String) return std::nullopt;
    // Points into the members of `root`, which must stay unchanged until decode_kind has returned.
    type = &member.value;
  }
  if (type == nullptr) return std::nullopt;
  // "type" is no field name of any kind, so it is skipped with the others.
  Body body{.is_tuple = false, .members = std::span(root->members), .items = {}};
  return decode_kind(type->string, body);
}

}  // namespace tolvi
