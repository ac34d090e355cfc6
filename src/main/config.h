#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvi {

inline constexpr std::string_view APP_ID = "de.tolvi.Tolvi";
inline constexpr std::string_view PLATFORM_NAME = "linux";
extern const std::string_view CURRENT_VERSION;
extern const std::string_view DEFAULT_SERVER_URL;
extern const std::string_view DOWNLOAD_PAGE;

/// Reads one environment variable as raw bytes; nullopt when it is unset.
/// Injected so that configuration can be computed from any environment.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The process environment (getenv), for production use.
EnvLookup process_env();

/// The server the shell shows: `url` is loaded unchanged, `address` (the url
/// without its trailing slashes) is the prefix of the same-server tests.
struct ServerConfig {
  std::string url;
  std::string address;
};

/// TOLVI_SERVER_URL when set and valid UTF-8 (even when empty), else the
/// built-in default.
ServerConfig server_config(const EnvLookup& env);

/// Removes every trailing "/" and nothing else.
std::string strip_trailing_slashes(std::string_view text);

/// A home directory from the password database, asked only when needed.
using HomeLookup = std::function<std::optional<std::string>()>;
HomeLookup passwd_home();

/// The user's home directory: HOME, else `passwd`'s (nullopt when neither is
/// known or both are empty).
std::optional<std::string> home_dir(const EnvLookup& env, const HomeLookup& passwd);

/// Where the web view keeps its website data. Not created here.
std::string app_data_dir(const EnvLookup& env, const HomeLookup& passwd);

/// Where the single-instance socket lives.
std::string instance_socket_path(const EnvLookup& env, const HomeLookup& passwd);

/// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace tolvi
