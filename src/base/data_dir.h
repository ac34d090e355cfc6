#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/env.h"

namespace tolvi {

/// Whose directory the data directory lies in: the user's own (under
/// XDG_DATA_HOME or the home directory), or the temporary directory that
/// every user may write to, taken when there is neither.
enum class DataDirPlace { Own, Shared };

/// Where the web view keeps its website data and tolvi its state file, and
/// whose directory that is. Not created here.
struct DataDir {
  std::string path;
  DataDirPlace place = DataDirPlace::Own;
};

/// $XDG_DATA_HOME/tolvi, else ~/.local/share/tolvi, else the folder of
/// `user` in the temporary directory (user_temp_dir).
DataDir app_data_dir(const EnvLookup& env, const HomeLookup& passwd, uid_t user);

/// $TMPDIR/tolvi-<user>: a name of its own for each user, so that no user
/// can take the folder of everyone by making it first. Whoever made it is
/// still to be checked (ensure_private_dir in the shared place).
std::string user_temp_dir(const EnvLookup& env, uid_t user);

/// An XDG base variable: its value when it is an absolute path; nullopt when
/// it is unset, empty or relative, which the XDG rules count as unset.
std::optional<std::string> xdg_base_dir(const EnvLookup& env, std::string_view name);

}  // namespace tolvi
