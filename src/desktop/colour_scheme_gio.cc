/*
 * Reads one GNOME setting straight from the settings backend, without a GSettings object. The
 * schema is looked up first and gives the key's path, type and default; the backend then supplies
 * the stored value. A missing schema or key gives nullopt, while an unusable value still gives a
 * scheme.
 */
#include "desktop/colour_scheme_gio.h"

#include <gio/gio.h>
// The backend's read, which GSettings objects use, without their watch.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include <memory>
#include <string>

#include "base/glib_ptr.h"

namespace tolvi {
namespace {

constexpr const char* INTERFACE_SCHEMA = "org.gnome.desktop.interface";

struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const {
    if (schema != nullptr) g_settings_schema_unref(schema);
  }
};
struct SchemaKeyUnref {
  void operator()(GSettingsSchemaKey* key) const {
    if (key != nullptr) g_settings_schema_key_unref(key);
  }
};

}  // namespace

std::optional<ColourScheme> read_gnome_colour_setting() {
  // No schema directory at all leaves no source.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return std::nullopt;
  // TRUE searches the parent sources too, so a schema installed in another data directory is
  // found.
  const std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
      g_settings_schema_source_lookup(source, INTERFACE_SCHEMA, TRUE));
  const std::string name(COLOUR_SCHEME_KEY);
  if (!schema || !g_settings_schema_has_key(schema.get(), name.c_str())) return std::nullopt;
  const std::unique_ptr<GSettingsSchemaKey, SchemaKeyUnref> key(
      g_settings_schema_get_key(schema.get(), name.c_str()));
  const char* schema_path = g_settings_schema_get_path(schema.get());
  // A relocatable schema has no path of its own, and without one there is no key to ask the
  // backend for.
  if (schema_path == nullptr) return std::nullopt;

  GObjectPtr<GSettingsBackend> backend(g_settings_backend_get_default());
  // Schema paths end in a slash, so plain joining gives /org/gnome/desktop/interface/color-scheme.
  const std::string path = std::string(schema_path) + name;
  GVariantPtr value(G_SETTINGS_BACKEND_GET_CLASS(backend.get())
                        ->read(backend.get(), path.c_str(),
                               g_settings_schema_key_get_value_type(key.get()), FALSE));
  // Not set by the user or the system: the schema's default.
  if (!value || !g_settings_schema_key_range_check(key.get(), value.get())) {
    // This also replaces a stored value outside the key's range, such as a name the installed
    // schema does not list.
    value.reset(g_settings_schema_key_get_default_value(key.get()));
  }
  // An enumeration's value is its name.
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) {
    return ColourScheme::Default;
  }
  return colour_scheme_from_setting(g_variant_get_string(value.get(), nullptr));
}

}  // namespace tolvi
