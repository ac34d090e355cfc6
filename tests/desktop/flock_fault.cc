// Loaded with LD_PRELOAD into a program under test, it makes flock on the
// data directory's lock file (a file named instance.lock) fail with the
// error named by TOLVI_FLOCK_FAULT (ENOLCK, EOPNOTSUPP, EBADF or EIO; ENOLCK
// when unset), as on an NFS home without a lock daemon. Every other flock
// goes through to the system.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

bool is_instance_lock(int fd) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), path, sizeof(path) - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  const char* slash = strrchr(path, '/');
  return slash != nullptr && strcmp(slash + 1, "instance.lock") == 0;
}

int injected_error() {
  const char* name = getenv("TOLVI_FLOCK_FAULT");
  if (name == nullptr || strcmp(name, "ENOLCK") == 0) return ENOLCK;
  if (strcmp(name, "EOPNOTSUPP") == 0) return EOPNOTSUPP;
  if (strcmp(name, "EBADF") == 0) return EBADF;
  return EIO;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int flock(int fd, int operation) {
  using Flock = int (*)(int, int);
  static const auto real_flock = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
  if (is_instance_lock(fd)) {
    errno = injected_error();
    return -1;
  }
  return real_flock != nullptr ? real_flock(fd, operation) : -1;
}
