#include "app/config.h"

#include "base/data_dir.h"
#include "base/paths.h"
#include "base/product.h"
#include "base/text.h"

namespace tolvi {

ServerConfig server_config(const EnvLookup& env) {
  auto value = env("TOLVI_SERVER_URL");
  std::string url = (value && is_valid_utf8(*value)) ? *value : std::string(DEFAULT_SERVER_URL);
  std::string address = strip_trailing_slashes(url);
  return {std::move(url), std::move(address)};
}

bool developer_tools_requested(const EnvLookup& env) { return env("TOLVI_INSPECTOR") == "1"; }

std::string instance_socket_path(const EnvLookup& env, const HomeLookup& passwd) {
  if (auto runtime = xdg_base_dir(env, "XDG_RUNTIME_DIR")) {
    return join_path(*runtime, "tolvi.sock");
  }
  return join_path(app_data_dir(env, passwd).path, "tolvi.sock");
}

}  // namespace tolvi
