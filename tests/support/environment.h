#pragma once

// Environments for tests: one made of given variables only, for the code
// that takes its environment as a lookup, and a variable of this process set
// for a scope.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

/// The shape in which the shell's code reads its environment.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// An environment made of the given variables only.
EnvLookup env_of(std::map<std::string, std::string> vars);

/// Sets a variable of this process for the life of the object, then restores
/// its earlier value (or its absence).
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace test_support
