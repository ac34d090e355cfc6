#pragma once

#include <map>
#include <string>

#include "main/config.h"
#include "sandbox.h"
#include "update/http_curl.h"

namespace update_test {

/// An environment made of the given variables only.
inline tolvi::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

/// The shell's options with a clean environment of `vars` (no proxy unless
/// given) and short time limits.
inline tolvi::HttpOptions test_options(std::map<std::string, std::string> vars = {}) {
  tolvi::HttpOptions options = tolvi::default_http_options();
  options.env = env_of(std::move(vars));
  options.connect_timeout = std::chrono::seconds(5);
  options.idle_timeout = std::chrono::seconds(5);
  return options;
}

/// The SHA-256 of `content` by the system's sha256sum.
inline std::string sha256sum(const std::string& content, const std::string& scratch_dir) {
  const std::string input = scratch_dir + "/sha256sum.in";
  const std::string output = scratch_dir + "/sha256sum.out";
  write_file(input, content);
  run_command({"sha256sum", input}, output);
  return read_file(output).substr(0, 64);
}

}  // namespace update_test
