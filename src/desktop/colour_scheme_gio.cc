#include "desktop/colour_scheme_gio.h"

#include <string>

namespace tolvi {
namespace {

constexpr const char* INTERFACE_SCHEMA = "org.gnome.desktop.interface";

struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const {
    if (schema != nullptr) g_settings_schema_unref(schema);
  }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

}  // namespace

std::unique_ptr<GnomeColourSetting> GnomeColourSetting::follow(Apply apply) {
  // No schema directory at all leaves no source.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  SchemaPtr schema(g_settings_schema_source_lookup(source, INTERFACE_SCHEMA, TRUE));
  const std::string key(COLOUR_SCHEME_KEY);
  if (!schema || !g_settings_schema_has_key(schema.get(), key.c_str())) return nullptr;
  GObjectPtr<GSettings> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
  std::unique_ptr<GnomeColourSetting> setting(
      new GnomeColourSetting(std::move(settings), std::move(apply)));
  setting->apply_current();
  return setting;
}

GnomeColourSetting::GnomeColourSetting(GObjectPtr<GSettings> settings, Apply apply)
    : settings_(std::move(settings)), apply_(std::move(apply)) {
  const std::string signal = "changed::" + std::string(COLOUR_SCHEME_KEY);
  changed_ = SignalConnection(
      settings_.get(),
      g_signal_connect(settings_.get(), signal.c_str(),
                       G_CALLBACK(+[](GSettings*, const char*, gpointer data) {
                         static_cast<const GnomeColourSetting*>(data)->apply_current();
                       }),
                       this));
}

void GnomeColourSetting::apply_current() const {
  const std::string key(COLOUR_SCHEME_KEY);
  GVariantPtr value(g_settings_get_value(settings_.get(), key.c_str()));
  // An enumeration's value is its name.
  const bool is_name = value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING);
  apply_(is_name ? colour_scheme_from_setting(g_variant_get_string(value.get(), nullptr))
                 : ColourScheme::Default);
}

}  // namespace tolvi
