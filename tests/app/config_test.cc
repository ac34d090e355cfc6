/*
 * Checks how settings are derived from environment variables: the server's URL and address, the
 * data directory and the switch for developer tools. Each table row becomes a map of variables,
 * which env_of turns into the lookup that the function under test receives. The data directory
 * also takes a password database lookup and a user id, so a row can describe a user without a
 * home.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include <map>

#include "base/data_dir.h"
#include "base/product.h"
#include "base/text.h"
#include "support/environment.h"

namespace tolvi {
namespace {

using test_support::env_of;

// The lambda holds its own copy of `home`, so the lookup stays valid after this function returns.
// std::nullopt plays a user for whom the database gives no home.
HomeLookup passwd_of(std::optional<std::string> home) {
  return [home] { return home; };
}

TEST(ServerConfig, UrlIsLoadedUnchangedAndAddressLosesTrailingSlashes) {
  struct Case {
    std::optional<std::string> value;
    std::string url;
    std::string address;
  };
  const std::string fallback(DEFAULT_SERVER_URL);
  // Three slashes at the end all go from the address, while "/a/ " keeps its slash because the
  // last byte is a blank. An empty value is used as it is; only an unset one, or one that is not
  // UTF-8, gives way to the default.
  const Case cases[] = {
      {"https://chat.example.test///", "https://chat.example.test///", "https://chat.example.test"},
      {"https://chat.example.test/app", "https://chat.example.test/app",
       "https://chat.example.test/app"},
      {"https://chat.example.test/a/ ", "https://chat.example.test/a/ ",
       "https://chat.example.test/a/ "},
      {"", "", ""},
      {"/", "/", ""},
      {std::nullopt, fallback, strip_trailing_slashes(fallback)},
      {std::string("https://bad.test/\xff"), fallback, strip_trailing_slashes(fallback)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    std::map<std::string, std::string> vars;
    // An unset variable must be absent from the map, since an empty one is a different case with a
    // different result.
    if (c.value) vars["TOLVI_SERVER_URL"] = *c.value;
    ServerConfig config = server_config(env_of(vars));
    EXPECT_EQ(c.url, config.url);
    EXPECT_EQ(c.address, config.address);
  }
}

TEST(ServerConfig, DefaultIsAnHttpsAddress) {
  EXPECT_TRUE(DEFAULT_SERVER_URL.starts_with("https://"));
}

TEST(Paths, DataDirectoryFollowsTheFallbackOrder) {
  // Where the socket goes in the same environments: instance_folder_test.cc.
  constexpr uid_t USER = 1000;
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::optional<std::string> passwd;
    std::string data_dir;
    // Rows that name no place expect Own; those that end up in a temporary folder say Shared.
    DataDirPlace place = DataDirPlace::Own;
  };
  // The rows go down the order: an absolute XDG_DATA_HOME, HOME, the password database, TMPDIR,
  // then /tmp. Where "/p" is given as the database's home, a path below /p would mean that it was
  // asked too early.
  const Case cases[] = {
      {"xdg variables",
       {{"XDG_DATA_HOME", "/d"}, {"XDG_RUNTIME_DIR", "/run/user/7"}, {"HOME", "/h"}},
       "/p",
       "/d/tolvi"},
      {"no XDG_DATA_HOME", {{"HOME", "/home/ada"}}, "/p", "/home/ada/.local/share/tolvi"},
      {"relative xdg variables count as unset",
       {{"XDG_DATA_HOME", "data"}, {"XDG_RUNTIME_DIR", "run"}, {"HOME", "/h"}},
       "/p",
       "/h/.local/share/tolvi"},
      {"empty xdg variables count as unset",
       {{"XDG_DATA_HOME", ""}, {"XDG_RUNTIME_DIR", ""}, {"HOME", "/h"}},
       std::nullopt,
       "/h/.local/share/tolvi"},
      {"home from the password database", {}, "/var/lib/ada", "/var/lib/ada/.local/share/tolvi"},
      // Without a home, a folder of this user's own name: another user who
      // makes "tolvi" there first takes nobody's place.
      {"no home at all",
       {{"TMPDIR", "/scratch"}},
       std::nullopt,
       "/scratch/tolvi-1000",
       DataDirPlace::Shared},
      {"relative XDG_DATA_HOME, no home",
       {{"XDG_DATA_HOME", "data"}, {"TMPDIR", "/t"}},
       std::nullopt,
       "/t/tolvi-1000",
       DataDirPlace::Shared},
      {"no home, no TMPDIR", {}, std::nullopt, "/tmp/tolvi-1000", DataDirPlace::Shared},
      {"trailing slash on a base",
       {{"XDG_DATA_HOME", "/d/"}, {"XDG_RUNTIME_DIR", "/r/"}},
       std::nullopt,
       "/d/tolvi"},
      {"non-UTF-8 paths are bytes",
       {{"XDG_DATA_HOME", "/d\xff"}, {"XDG_RUNTIME_DIR", "/r\xfe"}},
       std::nullopt,
       "/d\xff/tolvi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataDir dir = app_data_dir(env_of(c.vars), passwd_of(c.passwd), USER);
    EXPECT_EQ(c.data_dir, dir.path);
    EXPECT_EQ(c.place, dir.place);
  }
  // Each user has a folder of their own.
  EXPECT_EQ("/tmp/tolvi-0", app_data_dir(env_of({}), passwd_of(std::nullopt), 0).path);
}

TEST(DeveloperTools, OnlyTolviInspectorOneTurnsThemOn) {
  struct Case {
    std::optional<std::string> value;
    bool is_on;
  };
  // Only the exact text "1" counts: " 1" is not trimmed and "true" is not understood.
  const Case cases[] = {
      {"1", true}, {std::nullopt, false}, {"", false}, {"0", false}, {"true", false}, {" 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    std::map<std::string, std::string> vars;
    if (c.value) vars["TOLVI_INSPECTOR"] = *c.value;
    EXPECT_EQ(c.is_on, developer_tools_requested(env_of(vars)));
  }
}

}  // namespace
}  // namespace tolvi
