#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/data_dir.h"
#include "base/env.h"

namespace tolvi {

/// The single-instance socket's name in its folder; its start lock is the
/// same name with ".lock" added.
inline constexpr std::string_view INSTANCE_SOCKET_NAME = "tolvi.sock";

/// A folder that may hold the single-instance socket and its start lock,
/// and how it is checked before anything in it is used.
struct InstanceFolder {
  enum class Kind {
    /// The session's runtime directory: used only when it already is the
    /// user's own with mode 0700; never made or changed.
    Runtime,
    /// A folder made private as the data directory is, in `place`.
    Private,
  };
  std::string path;
  Kind kind = Kind::Runtime;
  DataDirPlace place = DataDirPlace::Own;
  bool operator==(const InstanceFolder&) const = default;
};

/// Where the socket may go, best first: XDG_RUNTIME_DIR (when absolute),
/// the data directory, and the folder of `user` in the temporary directory
/// (user_temp_dir), which is also the data directory when there is no home.
/// Every start of one user in one environment asks the same folders in the
/// same order.
std::vector<InstanceFolder> instance_folders(const EnvLookup& env, const HomeLookup& passwd,
                                             uid_t user);

}  // namespace tolvi
