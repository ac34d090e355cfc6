#pragma once

#include <optional>
#include <string>

namespace tolvi {

/// The install prefix (HOME/.local) when the running executable is
/// HOME/.local/bin/tolvi and that directory is writable by `test -w`;
/// nullopt otherwise. Blocks while `test` runs; callable from any thread.
std::optional<std::string> install_target();

}  // namespace tolvi
