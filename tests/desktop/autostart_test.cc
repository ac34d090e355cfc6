/*
 * Checks the autostart entry from three sides: where it lies, what text is written for an
 * executable, and whether an existing text counts as enabled. The second and third meet, since
 * each text that is written is also read back and must count as enabled. Environment and password
 * database are replaced by small functions, so the results do not depend on the machine.
 */
#include "desktop/autostart.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tolvi {
namespace {

// Makes a lookup that owns its map, so it can be used after the argument is gone. A missing name
// gives nullopt and a name set to "" gives an empty string; the row with the empty XDG_CONFIG_HOME
// needs that difference.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(AutostartEntry, LiesInTheUsersConfigFolder) {
  const HomeLookup passwd = [] { return std::optional<std::string>("/home/pw"); };
  const HomeLookup no_passwd = [] { return std::optional<std::string>(); };
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    HomeLookup passwd;
    std::optional<std::string> path;
  };
  // The order is an absolute XDG_CONFIG_HOME, then HOME, then the password database. The second
  // and third rows offer /home/pw as well and still expect /home/u, so HOME goes first. With no
  // home from either source there is no path.
  const Case cases[] = {
      {"XDG_CONFIG_HOME",
       {{"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/home/u"}},
       passwd,
       "/x/conf/autostart/de.tolvi.Tolvi.desktop"},
      {"a relative XDG_CONFIG_HOME counts as unset",
       {{"XDG_CONFIG_HOME", "conf"}, {"HOME", "/home/u"}},
       passwd,
       "/home/u/.config/autostart/de.tolvi.Tolvi.desktop"},
      {"an empty XDG_CONFIG_HOME counts as unset",
       {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}},
       passwd,
       "/home/u/.config/autostart/de.tolvi.Tolvi.desktop"},
      {"the password database's home",
       {},
       passwd,
       "/home/pw/.config/autostart/de.tolvi.Tolvi.desktop"},
      {"no home at all", {}, no_passwd, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.path, autostart_entry_path(env_of(c.env), c.passwd));
  }
}

TEST(AutostartEntry, StartsThisExecutableHiddenQuotedAsTheFormatAsks) {
  // The whole text is compared, so the order of the keys counts too, and a change to any line of
  // the entry has to be made here as well.
  const std::string head =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.4\n"
      "Name=Tolvi\n"
      "Comment=Starts Tolvi at login, waiting in the tray\n"
      "Icon=de.tolvi.Tolvi\n";
  const std::string tail =
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  struct Case {
    const char* name;
    std::string executable;
    std::optional<std::string> exec;
  };
  // A quotation mark takes both steps: " becomes \" inside the quotes, and doubling the backslash
  // gives \\". A blank or an apostrophe needs the surrounding quotes but no backslash. Control
  // characters, bytes that are not UTF-8 and relative paths give no entry at all.
  const Case cases[] = {
      {"the package", "/usr/bin/tolvi", "Exec=/usr/bin/tolvi --hidden"},
      {"a user install", "/home/u/.local/bin/tolvi", "Exec=/home/u/.local/bin/tolvi --hidden"},
      {"a blank", "/home/a b/tolvi", R"(Exec="/home/a b/tolvi" --hidden)"},
      // Written %%, the loader looks for a program of that name, which is
      // not there: refused rather than written to be dropped at login.
      {"a percent sign", "/home/100%/tolvi", std::nullopt},
      {"a percent sign and a blank", "/home/1 %u/tolvi", std::nullopt},
      // Inside the quotes \ becomes \\, and the value's own escaping doubles
      // each backslash again.
      {"a backslash", R"(/home/a\b/tolvi)", R"(Exec="/home/a\\\\b/tolvi" --hidden)"},
      {"a quotation mark", R"(/home/a"b/tolvi)", R"(Exec="/home/a\\"b/tolvi" --hidden)"},
      {"a dollar and a backtick", "/home/$a`b/tolvi", R"(Exec="/home/\\$a\\`b/tolvi" --hidden)"},
      {"an apostrophe", "/home/o'k/tolvi", R"(Exec="/home/o'k/tolvi" --hidden)"},
      {"letters beyond ASCII", "/home/jörg/tolvi", "Exec=/home/jörg/tolvi --hidden"},
      {"a relative path", "tolvi", std::nullopt},
      {"empty", "", std::nullopt},
      {"a line feed", "/home/a\nb/tolvi", std::nullopt},
      {"a tab", "/home/a\tb/tolvi", std::nullopt},
      {"not UTF-8", "/home/\xff/tolvi", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> text = autostart_entry_text(c.executable);
    // A row without an Exec line expects a refusal, so there is no text to compare or read back.
    if (!c.exec) {
      EXPECT_EQ(std::nullopt, text);
      continue;
    }
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(head + *c.exec + "\n" + tail, *text);
    EXPECT_TRUE(is_autostart_enabled(*text));
  }
}

TEST(AutostartEntry, WhatTheUserDisabledCountsAsOff) {
  struct Case {
    const char* name;
    std::string entry;
    bool is_enabled;
  };
  // An entry is on unless its main group says otherwise, so even an empty text counts as on. Key
  // and value must match exactly: HiddenX and "True" have no effect, while blanks around the
  // equals sign and a CR at the line's end are ignored. The group is followed line by line, so
  // Hidden=true under [Desktop Action x] does not count, but a key after a later [Desktop Entry]
  // does.
  const Case cases[] = {
      {"an entry", "[Desktop Entry]\nExec=tolvi --hidden\n", true},
      {"empty", "", true},
      {"hidden", "[Desktop Entry]\nExec=tolvi\nHidden=true\n", false},
      {"hidden with blanks around the equals sign", "[Desktop Entry]\nHidden = true\n", false},
      {"hidden, written with CR LF", "[Desktop Entry]\r\nHidden=true\r\n", false},
      {"not hidden", "[Desktop Entry]\nHidden=false\n", true},
      {"GNOME's switch off", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"GNOME's switch on", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
      {"in another group", "[Desktop Entry]\nExec=t\n[Desktop Action x]\nHidden=true\n", true},
      {"back in the main group",
       "[Desktop Action x]\nName=x\n[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"a comment", "[Desktop Entry]\n#Hidden=true\n", true},
      {"a key that only begins alike", "[Desktop Entry]\nHiddenX=true\n", true},
      {"the value in capitals", "[Desktop Entry]\nHidden=True\n", true},
      {"no final line feed", "[Desktop Entry]\nHidden=true", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.is_enabled, is_autostart_enabled(c.entry));
  }
}

}  // namespace
}  // namespace tolvi
