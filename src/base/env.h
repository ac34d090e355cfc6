#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvi {

/// Reads one environment variable as raw bytes; nullopt when it is unset.
/// Injected so that configuration can be computed from any environment.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The process environment (getenv), for production use.
EnvLookup process_env();

/// A home directory from the password database, asked only when needed.
using HomeLookup = std::function<std::optional<std::string>()>;
HomeLookup passwd_home();

/// The user's home directory: HOME, else `passwd`'s (nullopt when neither is
/// known or both are empty).
std::optional<std::string> home_dir(const EnvLookup& env, const HomeLookup& passwd);

/// The temporary directory: TMPDIR, else /tmp. An empty TMPDIR counts as
/// unset, since it would put files in the current directory.
std::string temp_dir(const EnvLookup& env);

}  // namespace tolvi
