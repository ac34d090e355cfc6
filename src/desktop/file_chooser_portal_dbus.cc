#include "desktop/file_chooser_portal_dbus.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "base/glib_ptr.h"
#include "base/session_bus_dbus.h"

namespace tolvi {
namespace {

constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* FILE_CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";
/// The dialog waits for the user: the call itself only starts it.
constexpr int OPEN_TIMEOUT_MS = 25000;

/// One OpenFile under way: the answer's subscription and where it goes. It
/// ends (deletes itself) once both the call's reply and the answer are in,
/// in whichever order they come.
struct PortalRequest {
  GObjectPtr<GDBusConnection> bus;
  guint subscription = 0;
  std::function<void(PortalReply)> answered;
  bool is_call_over = false;

  void listen(const std::string& path);
  /// Hands the reply on, once; stops listening.
  void finish(PortalReply reply) {
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    subscription = 0;
    if (auto callback = std::exchange(answered, nullptr)) callback(std::move(reply));
    if (is_call_over) delete this;
  }
};

void on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                 GVariant* parameters, gpointer data) {
  auto* request = static_cast<PortalRequest*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 0;
  GVariant* results_raw = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results_raw);
  GVariantPtr results(results_raw);
  PortalReply reply;
  reply.response = response;
  if (response == 0) {
    GVariantPtr list(g_variant_lookup_value(results.get(), "uris", G_VARIANT_TYPE_STRING_ARRAY));
    if (list) {
      gsize count = 0;
      const gchar** strings = g_variant_get_strv(list.get(), &count);
      for (gsize i = 0; i < count; ++i) reply.uris.emplace_back(strings[i]);
      g_free(strings);
    }
  }
  request->finish(std::move(reply));
}

void PortalRequest::listen(const std::string& path) {
  if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
  subscription = g_dbus_connection_signal_subscribe(bus.get(), PORTAL_BUS_NAME, REQUEST, "Response",
                                                    path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                    on_response, this, nullptr);
}

void on_called(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<PortalRequest*>(data);
  request->is_call_over = true;
  GError* error_raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error_raw));
  GErrorPtr error(error_raw);
  if (!reply) {
    // No portal, or one without a file chooser: the caller opens another
    // dialog, so nothing is said.
    request->finish({.has_call_failed = true, .response = 2, .uris = {}});
    return;
  }
  if (!request->answered) {
    delete request;
    return;
  }
  // Portals before version 0.9 chose the request's path themselves.
  const char* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
  request->listen(path);
}

GVariant* filters_of(const std::vector<std::string>& mime_types) {
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
  for (const std::string& type : mime_types) {
    // 1: a MIME type (0 would be a glob pattern).
    g_variant_builder_add(&patterns, "(us)", 1U, type.c_str());
  }
  GVariantBuilder filters;
  g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
  g_variant_builder_add(&filters, "(s@a(us))", "", g_variant_builder_end(&patterns));
  return g_variant_builder_end(&filters);
}

}  // namespace

void open_file_through_portal(const FileChooserAsk& ask,
                              std::function<void(PortalReply reply)> answered) {
  static unsigned serial = 0;
  GDBusConnection* bus = main_thread_session_bus();
  if (bus == nullptr) {
    answered({.has_call_failed = true, .response = 2, .uris = {}});
    return;
  }
  const std::string token = "tolvi" + std::to_string(++serial);
  auto* request = new PortalRequest{
      GObjectPtr<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(bus))), 0, std::move(answered)};
  // Listening before asking: the answer may come as soon as the call is made.
  request->listen(
      portal_request_path(g_dbus_connection_get_unique_name(request->bus.get()), token));

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(ask.is_multiple));
  if (!ask.mime_types.empty()) {
    g_variant_builder_add(&options, "{sv}", "filters", filters_of(ask.mime_types));
  }
  g_dbus_connection_call(
      request->bus.get(), PORTAL_BUS_NAME, PORTAL_PATH, FILE_CHOOSER, "OpenFile",
      g_variant_new("(ssa{sv})", ask.parent_window.c_str(), ask.title.c_str(), &options),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, OPEN_TIMEOUT_MS, nullptr, on_called, request);
}

}  // namespace tolvi
