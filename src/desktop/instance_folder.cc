#include "desktop/instance_folder.h"

namespace tolvi {

std::vector<InstanceFolder> instance_folders(const EnvLookup& env, const HomeLookup& passwd,
                                             uid_t user) {
  std::vector<InstanceFolder> folders;
  if (auto runtime = xdg_base_dir(env, "XDG_RUNTIME_DIR")) {
    folders.push_back({*runtime, InstanceFolder::Kind::Runtime, DataDirPlace::Own});
  }
  const DataDir data_dir = app_data_dir(env, passwd, user);
  folders.push_back({data_dir.path, InstanceFolder::Kind::Private, data_dir.place});
  // A folder of short name for when the others' socket paths are too long.
  const std::string temp = user_temp_dir(env, user);
  if (temp != data_dir.path) {
    folders.push_back({temp, InstanceFolder::Kind::Private, DataDirPlace::Shared});
  }
  return folders;
}

}  // namespace tolvi
