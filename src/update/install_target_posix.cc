/*
 * Finds where an update may be installed by narrowing from executable to home to prefix, and
 * starts a child process to test the directory only once those have been found.
 */
#include "update/install_target_posix.h"

#include "base/env.h"
#include "base/executable_posix.h"
#include "base/paths.h"
#include "update/process_posix.h"
#include "update/update_paths.h"

namespace tolvi {

std::optional<std::string> install_target() {
  const std::optional<std::string> executable = running_executable();
  if (!executable) return std::nullopt;
  const std::optional<std::string> home = home_dir(process_env(), passwd_home());
  if (!home) return std::nullopt;
  std::optional<std::string> prefix = install_prefix_for(*executable, *home);
  if (!prefix) return std::nullopt;
  const Expected<ChildExit> writable =
      run_process({"test", "-w", join_path(*prefix, "bin")},
                  {Stream::Inherit, Stream::Inherit, Stream::ReservedError});
  // A `test` that could not be run counts the same as one that says no, so run_installation stops
  // before it creates a work directory or downloads.
  if (!writable || *writable != ChildExit::Success) return std::nullopt;
  return prefix;
}

}  // namespace tolvi
