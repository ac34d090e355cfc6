#pragma once

// What the updater's tests share beyond the sandbox: the HTTP options they
// run the client with, and the system's digest of a content.

#include <chrono>
#include <map>
#include <random>
#include <string>

#include "net/http_soup.h"
#include "sandbox.h"
#include "support/environment.h"
#include "support/loopback_http_server.h"

namespace update_test {

using test_support::env_of;
using test_support::redirect;
using LoopbackServer = test_support::LoopbackHttpServer;
using Request = test_support::HttpRequest;
using Response = test_support::HttpResponse;

/// The shell's options with a clean environment of `vars` (no proxy unless
/// given) and short time limits.
inline tolvi::HttpOptions test_options(std::map<std::string, std::string> vars = {}) {
  tolvi::HttpOptions options = tolvi::default_http_options();
  options.env = env_of(std::move(vars));
  options.connect_timeout = std::chrono::seconds(5);
  options.min_speed_window = std::chrono::seconds(5);
  return options;
}

/// `size` pseudo-random bytes, the same for the same `seed`.
inline std::string random_bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::mt19937 random(seed);
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

/// The SHA-256 of `content` by the system's sha256sum.
inline std::string sha256sum(const std::string& content, const std::string& scratch_dir) {
  const std::string input = scratch_dir + "/sha256sum.in";
  write_file(input, content);
  return run_command({"sha256sum", input}).out.substr(0, 64);
}

}  // namespace update_test
