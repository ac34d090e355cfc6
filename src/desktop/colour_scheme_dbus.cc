#include "desktop/colour_scheme_dbus.h"

#include <optional>
#include <string>
#include <utility>

#include "desktop/colour_scheme_gio.h"

namespace tolvi {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";

/// Whether an asynchronous call ended because its owner went: then its
/// callback's data is gone too and must not be touched.
bool was_cancelled(const GErrorPtr& error) {
  return error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

/// The number inside `value`, however many variants wrap it (Read wraps the
/// setting in one more than ReadOne and SettingChanged); nullopt when it is
/// not a uint32.
std::optional<std::uint32_t> portal_number(GVariant* value) {
  GVariantPtr unwrapped(g_variant_ref(value));
  while (g_variant_is_of_type(unwrapped.get(), G_VARIANT_TYPE_VARIANT)) {
    unwrapped.reset(g_variant_get_variant(unwrapped.get()));
  }
  if (!g_variant_is_of_type(unwrapped.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(unwrapped.get());
}

/// The one value of a "(v)" reply, or nullopt when it is not a uint32.
std::optional<std::uint32_t> reply_number(GVariant* reply) {
  GVariantPtr value(g_variant_get_child_value(reply, 0));
  return portal_number(value.get());
}

/// Finishes a call made with g_dbus_connection_call.
GVariantPtr finish_call(GObject* source, GAsyncResult* result, GErrorPtr& error) {
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
  error.reset(raw_error);
  return reply;
}

}  // namespace

DesktopColourScheme::DesktopColourScheme(Apply apply)
    : apply_(std::move(apply)), cancellable_(g_cancellable_new()) {
  // With the bus's address in the environment, as in every desktop session,
  // this only reads it: nothing is asked of any bus here.
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) {
    // Later, from the loop, as with a bus: the page's request goes first.
    no_bus_.reset(g_idle_source_new());
    g_source_set_callback(
        no_bus_.get(),
        +[](gpointer data) -> gboolean {
          static_cast<DesktopColourScheme*>(data)->read_gnome_setting();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(no_bus_.get(), nullptr);
    return;
  }
  g_dbus_connection_new_for_address(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable_.get(),
      +[](GObject*, GAsyncResult* result, gpointer data) {
        GError* raw_error = nullptr;
        GObjectPtr<GDBusConnection> connection(
            g_dbus_connection_new_for_address_finish(result, &raw_error));
        const GErrorPtr error(raw_error);
        if (was_cancelled(error)) return;
        static_cast<DesktopColourScheme*>(data)->connected(std::move(connection));
      },
      this);
}

DesktopColourScheme::~DesktopColourScheme() { g_cancellable_cancel(cancellable_.get()); }

void DesktopColourScheme::connected(GObjectPtr<GDBusConnection> connection) {
  if (!connection) {
    read_gnome_setting();
    return;
  }
  connection_ = std::move(connection);
  g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
  // Subscribed before the first read, so that no change slips between the
  // two.
  const std::string appearance(APPEARANCE_NAMESPACE);
  setting_changed_ = BusSubscription(
      connection_.get(),
      g_dbus_connection_signal_subscribe(
          connection_.get(), PORTAL_NAME, SETTINGS_INTERFACE, "SettingChanged", PORTAL_PATH,
          appearance.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
          +[](GDBusConnection*, const char*, const char*, const char*, const char*,
              GVariant* parameters, gpointer data) {
            static_cast<const DesktopColourScheme*>(data)->setting_changed(parameters);
          },
          this, nullptr));
  // Which method reads a value depends on the interface's version. The call
  // may start the portal, as desktops install it to be started on demand.
  g_dbus_connection_call(
      connection_.get(), PORTAL_NAME, PORTAL_PATH, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", SETTINGS_INTERFACE, "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GErrorPtr error;
        GVariantPtr reply = finish_call(source, result, error);
        if (was_cancelled(error)) return;
        auto* self = static_cast<DesktopColourScheme*>(data);
        if (!reply) {
          self->read_gnome_setting();
          return;
        }
        // Read is in every version: a version that makes no sense is the first.
        self->read_value(reply_number(reply.get()).value_or(1));
      },
      this);
}

void DesktopColourScheme::read_value(std::uint32_t interface_version) {
  const std::string method(settings_read_method(interface_version));
  const std::string appearance(APPEARANCE_NAMESPACE);
  const std::string key(COLOUR_SCHEME_KEY);
  g_dbus_connection_call(
      connection_.get(), PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, method.c_str(),
      g_variant_new("(ss)", appearance.c_str(), key.c_str()), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GErrorPtr error;
        GVariantPtr reply = finish_call(source, result, error);
        if (was_cancelled(error)) return;
        auto* self = static_cast<DesktopColourScheme*>(data);
        // A portal without the setting (an older desktop) leaves it to GNOME's.
        if (!reply) {
          self->read_gnome_setting();
          return;
        }
        const std::optional<std::uint32_t> value = reply_number(reply.get());
        self->apply_(value ? colour_scheme_from_portal(*value) : ColourScheme::Default);
      },
      this);
}

void DesktopColourScheme::setting_changed(GVariant* parameters) const {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* setting_namespace = nullptr;
  const char* key = nullptr;
  GVariant* raw_value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &setting_namespace, &key, &raw_value);
  const GVariantPtr value(raw_value);
  if (!is_colour_scheme_setting(setting_namespace, key)) return;
  const std::optional<std::uint32_t> number = portal_number(value.get());
  apply_(number ? colour_scheme_from_portal(*number) : ColourScheme::Default);
}

void DesktopColourScheme::read_gnome_setting() {
  if (std::exchange(has_read_gnome_setting_, true)) return;
  if (const std::optional<ColourScheme> scheme = read_gnome_colour_setting()) apply_(*scheme);
}

}  // namespace tolvi
