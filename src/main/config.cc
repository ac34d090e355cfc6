#include "main/config.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "build_config.h"

namespace tolvi {

const std::string_view CURRENT_VERSION = TOLVI_BUILD_VERSION;
const std::string_view DEFAULT_SERVER_URL = TOLVI_BUILD_DEFAULT_SERVER_URL;
const std::string_view DOWNLOAD_PAGE = TOLVI_BUILD_DOWNLOAD_PAGE;

namespace {

std::string join(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

/// An XDG base variable counts only when it is an absolute path.
std::optional<std::string> absolute_var(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

}  // namespace

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

HomeLookup passwd_home() {
  return []() -> std::optional<std::string> {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr || result->pw_dir == nullptr) {
      return std::nullopt;
    }
    return std::string(result->pw_dir);
  };
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if ((byte & 0xE0) == 0xC0) {
      length = 2;
      code = byte & 0x1F;
      minimum = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      code = byte & 0x0F;
      minimum = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      code = byte & 0x07;
      minimum = 0x10000;
    } else {
      return false;
    }
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

ServerConfig server_config(const EnvLookup& env) {
  auto value = env("TOLVI_SERVER_URL");
  std::string url = (value && is_valid_utf8(*value)) ? *value : std::string(DEFAULT_SERVER_URL);
  std::string address = strip_trailing_slashes(url);
  return {std::move(url), std::move(address)};
}

std::optional<std::string> home_dir(const EnvLookup& env, const HomeLookup& passwd) {
  std::optional<std::string> home = env("HOME");
  if (!home || home->empty()) home = passwd();
  if (!home || home->empty()) return std::nullopt;
  return home;
}

std::string app_data_dir(const EnvLookup& env, const HomeLookup& passwd) {
  if (auto data_home = absolute_var(env, "XDG_DATA_HOME")) return join(*data_home, "tolvi");
  if (auto home = home_dir(env, passwd)) return join(join(*home, ".local/share"), "tolvi");
  std::optional<std::string> tmp = env("TMPDIR");
  if (!tmp || tmp->empty()) tmp = "/tmp";
  return join(*tmp, "tolvi");
}

std::string instance_socket_path(const EnvLookup& env, const HomeLookup& passwd) {
  if (auto runtime = absolute_var(env, "XDG_RUNTIME_DIR")) return join(*runtime, "tolvi.sock");
  return join(app_data_dir(env, passwd), "tolvi.sock");
}

}  // namespace tolvi
