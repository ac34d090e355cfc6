// Loaded with LD_PRELOAD into a program under test, it makes every change of
// a file's mode fail with EPERM, as a vfat file system does for a user who
// owns it. Nothing else changes.
// Declared here alone: the system headers declare them noexcept.
#include <errno.h>
#include <sys/types.h>

namespace {

int refuse() {
  errno = EPERM;
  return -1;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int chmod(const char*, mode_t) { return refuse(); }
__attribute__((visibility("default"))) int fchmod(int, mode_t) { return refuse(); }
__attribute__((visibility("default"))) int fchmodat(int, const char*, mode_t, int) {
  return refuse();
}

}  // extern "C"
