/*
 * Derives the server address, data directory, instance socket path and developer tools switch from
 * the environment. A relative XDG path or a server address that is not UTF-8 counts as unset. The
 * data directory falls back to the temporary directory, and the socket to the data directory.
 */
#include "main/config.h"

#include "base/paths.h"
#include "base/product.h"
#include "base/text.h"

namespace tolvi {
namespace {

/// An XDG base variable counts only when it is an absolute path.
std::optional<std::string> absolute_var(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

}  // namespace

ServerConfig server_config(const EnvLookup& env) {
  auto value = env("TOLVI_SERVER_URL");
  std::string url = (value && is_valid_utf8(*value)) ? *value : std::string(DEFAULT_SERVER_URL);
  // Computed before `url` is moved into the result.
  std::string address = strip_trailing_slashes(url);
  return {std::move(url), std::move(address)};
}

std::string app_data_dir(const EnvLookup& env, const HomeLookup& passwd) {
  if (auto data_home = absolute_var(env, "XDG_DATA_HOME")) return join_path(*data_home, "tolvi");
  // A home of /home/u gives /home/u/.local/share/tolvi.
  if (auto home = home_dir(env, passwd))
    return join_path(join_path(*home, ".local/share"), "tolvi");
  return join_path(temp_dir(env), "tolvi");
}

DataDirPlace data_dir_place(const EnvLookup& env, const HomeLookup& passwd) {
  // Tests the same two sources as app_data_dir(): a fallback changed there must change here too.
  if (absolute_var(env, "XDG_DATA_HOME") || home_dir(env, passwd)) return DataDirPlace::Own;
  return DataDirPlace::Shared;
}

bool developer_tools_requested(const EnvLookup& env) { return env("TOLVI_INSPECTOR") == "1"; }

std::string instance_socket_path(const EnvLookup& env, const HomeLookup& passwd) {
  if (auto runtime = absolute_var(env, "XDG_RUNTIME_DIR")) {
    return join_path(*runtime, "tolvi.sock");
  }
  return join_path(app_data_dir(env, passwd), "tolvi.sock");
}

}  // namespace tolvi
