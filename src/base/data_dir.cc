/*
 * Chooses directory paths from injected lookups, the first usable candidate winning; no directory
 * is created or checked here.
 */
#include "base/data_dir.h"

#include "base/paths.h"

namespace tolvi {

std::optional<std::string> xdg_base_dir(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  // The empty test must come before front(), which is undefined on an empty string. "data" is
  // refused, "/data" is returned unchanged.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

std::string user_temp_dir(const EnvLookup& env, uid_t user) {
  return join_path(temp_dir(env), "tolvi-" + std::to_string(user));
}

DataDir app_data_dir(const EnvLookup& env, const HomeLookup& passwd, uid_t user) {
  if (auto data_home = xdg_base_dir(env, "XDG_DATA_HOME")) {
    return {join_path(*data_home, "tolvi"), DataDirPlace::Own};
  }
  if (auto home = home_dir(env, passwd)) {
    return {join_path(join_path(*home, ".local/share"), "tolvi"), DataDirPlace::Own};
  }
  return {user_temp_dir(env, user), DataDirPlace::Shared};
}

}  // namespace tolvi
