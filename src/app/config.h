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

/// Whether the web view offers WebKit's developer tools (Inspect Element):
/// TOLVI_INSPECTOR is "1".
bool developer_tools_requested(const EnvLookup& env);

}  // namespace tolvi
