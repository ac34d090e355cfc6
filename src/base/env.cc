/*
 * Supplies lookups that read the real environment and password database, and resolves the home and
 * temporary directories through whatever lookups the caller passes in.
 */
#include "base/env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tolvi {

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminating NUL, which a string_view does not promise, so the name is copied
    // first.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

HomeLookup passwd_home() {
  return []() -> std::optional<std::string> {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; the buffer is then 16384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // A user without an entry yields return value 0 and a null result, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 ||
        result == nullptr || result->pw_dir == nullptr) {
      return std::nullopt;
    }
    return std::string(result->pw_dir);
  };
}

std::optional<std::string> home_dir(const EnvLookup& env, const HomeLookup& passwd) {
  std::optional<std::string> home = env("HOME");
  if (!home || home->empty()) home = passwd();
  if (!home || home->empty()) return std::nullopt;
  return home;
}

std::string temp_dir(const EnvLookup& env) {
  std::optional<std::string> tmp = env("TMPDIR");
  if (!tmp || tmp->empty()) return "/tmp";
  return *tmp;
}

}  // namespace tolvi
