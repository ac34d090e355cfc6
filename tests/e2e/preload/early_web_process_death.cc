// Preloaded into tolvi by a test, and so into every process WebKit starts
// for it: a web process that starts while the file named by
// TOLVI_E2E_EARLY_DEATH_MARK exists dies at once, before it has told tolvi
// who it is, as one does that is killed within milliseconds of its launch.

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

__attribute__((constructor)) void die_at_launch() {
  const char* mark = std::getenv("TOLVI_E2E_EARLY_DEATH_MARK");
  if (mark == nullptr || access(mark, F_OK) != 0) return;
  char executable[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (length <= 0) return;
  executable[length] = '\0';
  const char* name = std::strrchr(executable, '/');
  if (name != nullptr && std::strcmp(name + 1, "WebKitWebProcess") == 0) _exit(1);
}

}  // namespace
