// Runs lock_data_dir once on a folder and prints what came of it on standard
// output: "locked", "unlocked: <why>" when the file system gave no lock, or
// the error; for tests that run it with a library preloaded.
//   tolvi_data_dir_lock_probe DIR
#include <chrono>
#include <cstdio>

#include "desktop/instance_posix.h"

int main(int argc, char** argv) {
  using namespace tolvi;
  if (argc != 2) {
    std::fprintf(stderr, "usage: tolvi_data_dir_lock_probe DIR\n");
    return 2;
  }
  const Expected<DataDirLock> lock = lock_data_dir(argv[1], std::chrono::milliseconds(0));
  if (!lock) {
    std::printf("%s\n", lock.error().c_str());
  } else if (lock->file.is_open()) {
    std::printf("locked\n");
  } else {
    std::printf("unlocked: %s\n", lock->unsupported.c_str());
  }
  return 0;
}
