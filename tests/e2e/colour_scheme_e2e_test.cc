// The desktop's colour scheme: tolvi reads the desktop portal's
// org.freedesktop.appearance color-scheme (ReadOne on version 2 portals,
// Read on version 1), follows its changes, reads GNOME's setting where no
// portal answers, and hands the scheme to GTK, so that the page's
// prefers-color-scheme and the window's frame follow. Without a portal and
// a schema nothing changes.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop_services.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::FakePortal;
using test_support::run_command;

constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";
constexpr const char* INTERFACE_SCHEMA_FILE = "org.gnome.desktop.interface.gschema.xml";

class DesktopColourScheme : public DesktopTest {
 protected:
  /// GTK's own dark-theme preference, as a user sets it in GTK's settings
  /// file: on, or (no file) off.
  void set_gtk_prefers_dark(bool prefers_dark) {
    const fs::path file = sandbox_.config_home() / "gtk-3.0" / "settings.ini";
    fs::remove(file);
    if (!prefers_dark) return;
    fs::create_directories(file.parent_path());
    write_file(file, "[Settings]\ngtk-application-prefer-dark-theme=true\n");
  }

  /// GNOME's color-scheme setting in the settings file of GLib's key-file
  /// backend (GSETTINGS_BACKEND=keyfile), as a value in GVariant text
  /// ("'prefer-dark'").
  void set_gnome_setting(const std::string& value) {
    const fs::path file = sandbox_.config_home() / "glib-2.0" / "settings" / "keyfile";
    fs::create_directories(file.parent_path());
    write_file(file, "[org/gnome/desktop/interface]\ncolor-scheme=" + value + "\n");
  }

  /// A system data directory named `name` in the sandbox with what the
  /// machine's holds (icons, the MIME database, GLib's schemas, which the
  /// network process needs for its proxy settings), except GNOME's
  /// org.gnome.desktop.interface schema; `interface_schema` is the schema
  /// file put in its place, when given.
  fs::path system_data_without_gnome_schema(const std::string& name,
                                            const std::optional<std::string>& interface_schema) {
    const fs::path system = "/usr/share";
    const fs::path dir = sandbox_.root() / name;
    const fs::path schemas = dir / "glib-2.0" / "schemas";
    fs::create_directories(schemas);
    for (const auto& entry : fs::directory_iterator(system)) {
      if (entry.path().filename() == "glib-2.0") continue;
      fs::create_directory_symlink(entry.path(), dir / entry.path().filename());
    }
    for (const auto& entry : fs::directory_iterator(system / "glib-2.0" / "schemas")) {
      const std::string file = entry.path().filename();
      if (file == INTERFACE_SCHEMA_FILE || file == "gschemas.compiled") continue;
      fs::create_symlink(entry.path(), schemas / file);
    }
    if (interface_schema) write_file(schemas / INTERFACE_SCHEMA_FILE, *interface_schema);
    const auto compiled = run_command({"glib-compile-schemas", schemas.string()},
                                      test_support::bus_environment(bus_.address()));
    EXPECT_TRUE(compiled) << compiled.err;
    return dir;
  }

  bool page_is_dark(const PageDocument& page) {
    return eval(page, "return matchMedia('(prefers-color-scheme: dark)').matches;") == json(true);
  }

  /// Expects the page and the window's frame to show the dark scheme or
  /// the light one, and to keep showing it: whatever tolvi still had to
  /// apply would have reached both within SETTLE_TIME.
  void expect_scheme(const PageDocument& page, XWindow window, bool is_dark) {
    const std::string variant = is_dark ? "dark" : "";
    EXPECT_TRUE(wait_until([&] {
      return page_is_dark(page) == is_dark && x11().theme_variant(window) == variant;
    })) << "the page shows "
        << (page_is_dark(page) ? "dark" : "light") << ", the frame variant is \""
        << x11().theme_variant(window) << "\"";
    std::this_thread::sleep_for(SETTLE_TIME);
    EXPECT_EQ(is_dark, page_is_dark(page));
    EXPECT_EQ(variant, x11().theme_variant(window));
  }
};

/// The portal's methods in the order they were called.
std::vector<std::string> methods_of(const json& calls) {
  std::vector<std::string> methods;
  for (const json& call : calls) methods.push_back(call["method"]);
  return methods;
}

TEST_F(DesktopColourScheme, ThePortalsSchemeReachesThePageAndTheFrame) {
  struct Case {
    std::uint32_t version;
    std::uint32_t value;
    /// GTK's own preference before the desktop's scheme is applied; each
    /// case starts from the scheme it does not end in where it can.
    bool gtk_prefers_dark;
    bool is_dark;
  };
  const std::vector<Case> cases = {
      {1, 1, false, true}, {1, 2, true, false}, {1, 0, false, false}, {1, 7, true, true},
      {2, 1, false, true}, {2, 2, true, false}, {2, 0, true, true},   {2, 7, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << ", color-scheme " << c.value
                                    << ", GTK prefers dark by itself: " << c.gtk_prefers_dark);
    FakePortal portal(bus_.address(), c.version, c.value);
    set_gtk_prefers_dark(c.gtk_prefers_dark);
    start_tolvi();
    const PageDocument page = wait_for_document();
    const XWindow window = wait_for_main_window();
    const std::string method = c.version >= 2 ? "ReadOne" : "Read";
    portal.wait_for_call(method);
    expect_scheme(page, window, c.is_dark);
    EXPECT_EQ((std::vector<std::string>{"Get", method}), methods_of(portal.calls()));
    EXPECT_EQ(json::array({APPEARANCE, COLOR_SCHEME}), portal.calls().back()["args"]);
    quit_and_expect_clean_exit(page);
    EXPECT_EQ("", portal.standard_error());
  }
}

TEST_F(DesktopColourScheme, ThePageAndTheFrameFollowTheDesktopWhileRunning) {
  FakePortal portal(bus_.address(), 2, 0);
  set_gtk_prefers_dark(false);
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  portal.wait_for_call("ReadOne");
  expect_scheme(page, window, false);

  struct Step {
    const char* what;
    std::string setting_namespace;
    std::string key;
    std::uint32_t value;
    bool is_dark;
  };
  const std::vector<Step> steps = {
      {"dark", APPEARANCE, COLOR_SCHEME, 1, true},
      {"another setting of the namespace", APPEARANCE, "contrast", 2, true},
      {"the same key in another namespace", "org.gnome.desktop.interface", COLOR_SCHEME, 2, true},
      {"light", APPEARANCE, COLOR_SCHEME, 2, false},
      {"dark again", APPEARANCE, COLOR_SCHEME, 1, true},
      {"no preference", APPEARANCE, COLOR_SCHEME, 0, false},
      {"dark once more", APPEARANCE, COLOR_SCHEME, 1, true},
      {"a number portals do not send yet", APPEARANCE, COLOR_SCHEME, 9, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    portal.change(step.setting_namespace, step.key, step.value);
    expect_scheme(page, window, step.is_dark);
  }
  // The same document all along: the scheme changed under it.
  EXPECT_EQ(1u, reports_where([](const json& r) { return r.value("kind", "") == "hello"; }).size());
  quit_and_expect_clean_exit(page);
}

TEST_F(DesktopColourScheme, WithoutAPortalGnomesSettingDecides) {
  struct Case {
    const char* what;
    /// A portal's version, when there is one; it has no colour scheme.
    std::optional<std::uint32_t> portal_version;
    std::string setting;
    bool gtk_prefers_dark;
    bool is_dark;
  };
  const std::vector<Case> cases = {
      {"prefer-dark", std::nullopt, "'prefer-dark'", false, true},
      {"prefer-light", std::nullopt, "'prefer-light'", true, false},
      {"default, GTK light by itself", std::nullopt, "'default'", false, false},
      {"default, GTK dark by itself", std::nullopt, "'default'", true, true},
      {"a version 2 portal without the setting", 2, "'prefer-dark'", false, true},
      {"a version 1 portal without the setting", 1, "'prefer-light'", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<FakePortal> portal;
    if (c.portal_version) portal.emplace(bus_.address(), *c.portal_version, std::nullopt);
    set_gtk_prefers_dark(c.gtk_prefers_dark);
    set_gnome_setting(c.setting);
    start_tolvi({.env = {{"GSETTINGS_BACKEND", "keyfile"}}});
    const PageDocument page = wait_for_document();
    const XWindow window = wait_for_main_window();
    expect_scheme(page, window, c.is_dark);
    if (portal) {
      const std::string method = *c.portal_version >= 2 ? "ReadOne" : "Read";
      EXPECT_EQ((std::vector<std::string>{"Get", method}), methods_of(portal->calls()));
    }
    quit_and_expect_clean_exit(page);
  }
}

TEST_F(DesktopColourScheme, WithoutAPortalOrGnomesSchemaNothingChangesAndNothingIsPrinted) {
  // GNOME's schema as it was before it had the key.
  std::string old_interface_schema =
      read_file(fs::path("/usr/share/glib-2.0/schemas") / INTERFACE_SCHEMA_FILE);
  const std::size_t key_start = old_interface_schema.find("<key name=\"color-scheme\"");
  ASSERT_NE(std::string::npos, key_start);
  const std::string key_end = "</key>";
  const std::size_t key_stop = old_interface_schema.find(key_end, key_start);
  ASSERT_NE(std::string::npos, key_stop);
  old_interface_schema.erase(key_start, key_stop + key_end.size() - key_start);
  const fs::path no_schema = system_data_without_gnome_schema("no-schema", std::nullopt);
  const fs::path old_schema = system_data_without_gnome_schema("old-schema", old_interface_schema);

  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    bool gtk_prefers_dark;
  };
  const std::vector<Case> cases = {
      {"no schema", {{"XDG_DATA_DIRS", no_schema.string()}}, false},
      {"no schema, GTK dark by itself", {{"XDG_DATA_DIRS", no_schema.string()}}, true},
      {"a schema without the key, GTK dark by itself",
       {{"XDG_DATA_DIRS", old_schema.string()}},
       true},
      {"no bus and no schema",
       {{"XDG_DATA_DIRS", no_schema.string()}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_gtk_prefers_dark(c.gtk_prefers_dark);
    start_tolvi({.env = c.env});
    const PageDocument page = wait_for_document();
    const XWindow window = wait_for_main_window();
    expect_scheme(page, window, c.gtk_prefers_dark);
    quit_and_expect_clean_exit(page);
  }
}

}  // namespace
}  // namespace e2e
