/*
 * Tables check the functions that turn desktop settings into a colour scheme, and a scheme into a
 * dark or light theme. Each test walks its own array and calls one function per row, with a trace
 * naming the row that failed. Rows share no state, so they can be added or reordered freely.
 */
#include "desktop/colour_scheme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tolvi {
namespace {

// The largest 32-bit value is in the table so that a mapping that narrows the number or treats it
// as signed has a row to fail on.
TEST(ColourScheme, ThePortalsNumbersOneIsDarkTwoIsLightAnythingElseTheDefault) {
  struct Case {
    std::uint32_t value;
    ColourScheme scheme;
  };
  const Case cases[] = {
      {0, ColourScheme::Default}, {1, ColourScheme::Dark},    {2, ColourScheme::Light},
      {3, ColourScheme::Default}, {7, ColourScheme::Default}, {0xffffffff, ColourScheme::Default},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.scheme, colour_scheme_from_portal(c.value));
  }
}

// The match is exact: a capital letter or one trailing space already gives the default. "1" does
// too, although the number 1 means dark in the portal's table.
TEST(ColourScheme, GnomesSettingNamesPreferDarkAndPreferLightAnythingElseTheDefault) {
  struct Case {
    std::string name;
    ColourScheme scheme;
  };
  const Case cases[] = {
      {"prefer-dark", ColourScheme::Dark},    {"prefer-light", ColourScheme::Light},
      {"default", ColourScheme::Default},     {"", ColourScheme::Default},
      {"Prefer-Dark", ColourScheme::Default}, {"prefer-dark ", ColourScheme::Default},
      {"dark", ColourScheme::Default},        {"1", ColourScheme::Default},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.scheme, colour_scheme_from_setting(c.name));
  }
}

// Both strings must match whole. The rows ending in "-x" and ".x" would pass a prefix comparison,
// and the GNOME row would pass a check of the key alone.
TEST(ColourScheme, OnlyTheAppearanceNamespacesColorSchemeKeyIsTheColourScheme) {
  struct Case {
    const char* setting_namespace;
    const char* key;
    bool is_colour_scheme;
  };
  const Case cases[] = {
      {"org.freedesktop.appearance", "color-scheme", true},
      {"org.freedesktop.appearance", "accent-color", false},
      {"org.freedesktop.appearance", "contrast", false},
      {"org.gnome.desktop.interface", "color-scheme", false},
      {"org.freedesktop.appearance", "color-scheme-x", false},
      {"org.freedesktop.appearance.x", "color-scheme", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    // The std::string comes first so that + joins text; two char pointers cannot be added.
    SCOPED_TRACE(std::string(c.setting_namespace) + " " + c.key);
    EXPECT_EQ(c.is_colour_scheme, is_colour_scheme_setting(c.setting_namespace, c.key));
  }
}

TEST(ColourScheme, VersionTwoOnReadsWithReadOneEarlierVersionsWithRead) {
  struct Case {
    std::uint32_t version;
    const char* method;
  };
  const Case cases[] = {
      {0, "Read"}, {1, "Read"}, {2, "ReadOne"}, {3, "ReadOne"}, {0xffffffff, "ReadOne"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(c.method, settings_read_method(c.version));
  }
}

// Dark with false and Light with true show that the toolkit's preference is ignored unless the
// scheme is the default.
TEST(ColourScheme, DarkAndLightDecideTheDefaultKeepsWhatGtkPreferredByItself) {
  struct Case {
    ColourScheme scheme;
    bool toolkit_prefers_dark;
    bool prefers_dark;
  };
  const Case cases[] = {
      {ColourScheme::Dark, false, true},     {ColourScheme::Dark, true, true},
      {ColourScheme::Light, false, false},   {ColourScheme::Light, true, false},
      {ColourScheme::Default, false, false}, {ColourScheme::Default, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.scheme) << " " << c.toolkit_prefers_dark);
    EXPECT_EQ(c.prefers_dark, prefers_dark_theme(c.scheme, c.toolkit_prefers_dark));
  }
}

}  // namespace
}  // namespace tolvi
