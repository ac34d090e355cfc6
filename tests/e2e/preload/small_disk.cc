// Preloaded into tolvi by a downloads test: the file system of the folder
// named by TOLVI_E2E_SMALL_DISK reports 100 GB in all and 1.2 GB free, so
// that a few announced sizes decide whether a download fits, whatever the
// machine's own disk holds.

#include <dlfcn.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <string_view>

extern "C" int statvfs(const char* path, struct statvfs* info) {
  using StatvfsFunction = int (*)(const char*, struct statvfs*);
  static const auto real_statvfs = reinterpret_cast<StatvfsFunction>(dlsym(RTLD_NEXT, "statvfs"));
  const int result = real_statvfs != nullptr ? real_statvfs(path, info) : -1;
  const char* small = std::getenv("TOLVI_E2E_SMALL_DISK");
  if (result != 0 || small == nullptr || !std::string_view(path).starts_with(small)) {
    return result;
  }
  info->f_frsize = 1000;
  info->f_bsize = 1000;
  info->f_blocks = 100'000'000;
  info->f_bfree = 1'200'000;
  info->f_bavail = 1'200'000;
  return 0;
}
