#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"

namespace tolvi {

/// The install prefix (`home` joined with ".local") when `executable`, a
/// canonical path, is `home`/.local/bin/tolvi compared component by
/// component; nullopt otherwise.
std::optional<std::string> install_prefix_for(std::string_view executable, std::string_view home);

/// Where one installation of `version` works: TMPDIR (else /tmp) joined with
/// "tolvi-update-" and the version, every "/" (and NUL) in it replaced by "_"
/// so that the entry lies directly inside the temporary directory.
std::string work_directory(const EnvLookup& env, std::string_view version);

/// Entries of the work directory.
inline constexpr std::string_view ARCHIVE_NAME = "archive";
inline constexpr std::string_view UNPACKED_ROOT_NAME = "Tolvi";

}  // namespace tolvi
