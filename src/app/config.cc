/*
 * Settings are read through the lookup passed in, with nothing cached between calls.
 */
#include "app/config.h"

#include "base/product.h"
#include "base/text.h"

namespace tolvi {

ServerConfig server_config(const EnvLookup& env) {
  auto value = env("TOLVI_SERVER_URL");
  std::string url = (value && is_valid_utf8(*value)) ? *value : std::string(DEFAULT_SERVER_URL);
  // Derived before the return below moves url out.
  std::string address = strip_trailing_slashes(url);
  return {std::move(url), std::move(address)};
}

bool developer_tools_requested(const EnvLookup& env) { return env("TOLVI_INSPECTOR") == "1"; }

}  // namespace tolvi
