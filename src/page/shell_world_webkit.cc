/*
 * Connects handlers to messages from the shell's script world and turns each message into an
 * object with a usable id, or nothing.
 */
#include "page/shell_world_webkit.h"

namespace tolvi {
namespace {

// A missing or non-numeric property reads as 0.0, which world_message turns away.
double number_property(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
  return value && jsc_value_is_number(value.get()) ? jsc_value_to_double(value.get()) : 0.0;
}

}  // namespace

void listen_in_shell_world(SignalConnections& connections, WebKitUserContentManager* content,
                           const char* name, GCallback callback, gpointer data) {
  const std::string signal = std::string("script-message-received::") + name;
  connections.connect(content, signal.c_str(), callback, data);
  webkit_user_content_manager_register_script_message_handler_in_world(content, name, SHELL_WORLD);
}

std::optional<WorldMessage> world_message(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return std::nullopt;
  const double id = number_property(value, "id");
  // Negated so that NaN, which fails both comparisons, is refused before the cast.
  if (!(id >= 1 && id < 9.0e15)) return std::nullopt;
  // The value is borrowed from the result.
  return WorldMessage{value, static_cast<std::uint64_t>(id)};
}

}  // namespace tolvi
