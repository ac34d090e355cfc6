#pragma once

#include <string>
#include <string_view>

#include "base/env.h"

namespace tolvi {

/// The server the shell shows: `url` is loaded unchanged, `address` (the url
/// without its trailing slashes) is the prefix of the same-server tests.
struct ServerConfig {
  std::string url;
  std::string address;
};

/// TOLVI_SERVER_URL when set and valid UTF-8 (even when empty), else the
/// built-in default.
ServerConfig server_config(const EnvLookup& env);

/// Where the web view keeps its website data. Not created here.
std::string app_data_dir(const EnvLookup& env, const HomeLookup& passwd);

/// Whose directory the data directory lies in: the user's own (under
/// XDG_DATA_HOME or the home directory), or the temporary directory that
/// every user may write to, taken when there is neither.
enum class DataDirPlace { Own, Shared };

/// Where app_data_dir() lies for the same environment.
DataDirPlace data_dir_place(const EnvLookup& env, const HomeLookup& passwd);

/// Whether the web view offers WebKit's developer tools (Inspect Element):
/// TOLVI_INSPECTOR is "1".
bool developer_tools_requested(const EnvLookup& env);

/// Where the single-instance socket lives.
std::string instance_socket_path(const EnvLookup& env, const HomeLookup& passwd);

}  // namespace tolvi
