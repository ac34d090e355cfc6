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
    if (c.value) vars["TOLVI_SERVER_URL"] = *c.value;
    ServerConfig config = server_config(env_of(vars));
    EXPECT_EQ(c.url, config.url);
    EXPECT_EQ(c.address, config.address);
  }
}

TEST(ServerConfig, DefaultIsAnHttpsAddress) {
  EXPECT_TRUE(DEFAULT_SERVER_URL.starts_with("https://"));
}

TEST(Paths, DataDirectoryAndSocketFollowTheFallbackOrder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::optional<std::string> passwd;
    std::string data_dir;
    std::string socket;
    DataDirPlace place = DataDirPlace::Own;
  };
  const Case cases[] = {
      {"xdg variables",
       {{"XDG_DATA_HOME", "/d"}, {"XDG_RUNTIME_DIR", "/run/user/7"}, {"HOME", "/h"}},
       "/p",
       "/d/tolvi",
       "/run/user/7/tolvi.sock"},
      {"no XDG_DATA_HOME",
       {{"HOME", "/home/ada"}},
       "/p",
       "/home/ada/.local/share/tolvi",
       "/home/ada/.local/share/tolvi/tolvi.sock"},
      {"relative xdg variables count as unset",
       {{"XDG_DATA_HOME", "data"}, {"XDG_RUNTIME_DIR", "run"}, {"HOME", "/h"}},
       "/p",
       "/h/.local/share/tolvi",
       "/h/.local/share/tolvi/tolvi.sock"},
      {"empty xdg variables count as unset",
       {{"XDG_DATA_HOME", ""}, {"XDG_RUNTIME_DIR", ""}, {"HOME", "/h"}},
       std::nullopt,
       "/h/.local/share/tolvi",
       "/h/.local/share/tolvi/tolvi.sock"},
      {"home from the password database",
       {},
       "/var/lib/ada",
       "/var/lib/ada/.local/share/tolvi",
       "/var/lib/ada/.local/share/tolvi/tolvi.sock"},
      {"no home at all",
       {{"TMPDIR", "/scratch"}},
       std::nullopt,
       "/scratch/tolvi",
       "/scratch/tolvi/tolvi.sock",
       DataDirPlace::Shared},
      {"relative XDG_DATA_HOME, no home",
       {{"XDG_DATA_HOME", "data"}, {"TMPDIR", "/t"}},
       std::nullopt,
       "/t/tolvi",
       "/t/tolvi/tolvi.sock",
       DataDirPlace::Shared},
      {"no home, no TMPDIR",
       {},
       std::nullopt,
       "/tmp/tolvi",
       "/tmp/tolvi/tolvi.sock",
       DataDirPlace::Shared},
      {"trailing slash on a base",
       {{"XDG_DATA_HOME", "/d/"}, {"XDG_RUNTIME_DIR", "/r/"}},
       std::nullopt,
       "/d/tolvi",
       "/r/tolvi.sock"},
      {"non-UTF-8 paths are bytes",
       {{"XDG_DATA_HOME", "/d\xff"}, {"XDG_RUNTIME_DIR", "/r\xfe"}},
       std::nullopt,
       "/d\xff/tolvi",
       "/r\xfe/tolvi.sock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.data_dir, app_data_dir(env_of(c.vars), passwd_of(c.passwd)).path);
    EXPECT_EQ(c.socket, instance_socket_path(env_of(c.vars), passwd_of(c.passwd)));
    EXPECT_EQ(c.place, app_data_dir(env_of(c.vars), passwd_of(c.passwd)).place);
  }
}

TEST(DeveloperTools, OnlyTolviInspectorOneTurnsThemOn) {
  struct Case {
    std::optional<std::string> value;
    bool is_on;
  };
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
