#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "main/config.h"
#include "update/install_target.h"
#include "update/process_posix.h"
#include "update/update_paths.h"

namespace tolvi {
namespace {

std::optional<std::string> running_executable() {
  std::string target(PATH_MAX, '\0');
  const ssize_t size = readlink("/proc/self/exe", target.data(), target.size());
  if (size <= 0 || static_cast<std::size_t>(size) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(size));
  return target;
}

std::optional<std::string> canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::optional<std::string> home_directory() {
  std::optional<std::string> home = process_env()("HOME");
  if (!home || home->empty()) home = passwd_home()();
  if (!home || home->empty()) return std::nullopt;
  return home;
}

}  // namespace

std::optional<std::string> install_target() {
  std::optional<std::string> executable = running_executable();
  if (!executable) return std::nullopt;
  executable = canonical(*executable);
  if (!executable) return std::nullopt;
  const std::optional<std::string> home = home_directory();
  if (!home) return std::nullopt;
  std::optional<std::string> prefix = install_prefix_for(*executable, *home);
  if (!prefix) return std::nullopt;
  const RunResult writable = run_process({"test", "-w", join_path(*prefix, "bin")}, ChildStreams{});
  if (writable.start_error || !writable.succeeded) return std::nullopt;
  return prefix;
}

}  // namespace tolvi
