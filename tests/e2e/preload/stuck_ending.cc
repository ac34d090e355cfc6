// Preloaded into tolvi by a test: tolvi never finishes ending. Once its
// event loop has ended (gtk_main returns), the file named by
// TOLVI_E2E_ENDING_MARK is written and the process waits for ever instead of
// tearing down, so the test sees a process in the middle of ending for as
// long as it likes.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

extern "C" void gtk_main() {
  using MainFunction = void (*)();
  static const auto real_main = reinterpret_cast<MainFunction>(dlsym(RTLD_NEXT, "gtk_main"));
  if (real_main != nullptr) real_main();
  if (const char* mark = std::getenv("TOLVI_E2E_ENDING_MARK")) {
    const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  for (;;) pause();
}
