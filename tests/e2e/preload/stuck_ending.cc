// Preloaded into tolvi by a test: tolvi never finishes ending. Once its
// event loop has ended (gtk_main returns), the file named by
// TOLVI_E2E_ENDING_MARK is written and the process waits for ever instead of
// tearing down, so the test sees a process in the middle of ending for as
// long as it likes. With TOLVI_E2E_ENDING_AT=widgets it waits a step later:
// when the ending destroys its first widget, after what comes before that.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace {

/// Set on the main thread once the loop has ended.
bool g_loop_has_ended = false;

[[noreturn]] void hold() {
  if (const char* mark = std::getenv("TOLVI_E2E_ENDING_MARK")) {
    const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  for (;;) pause();
}

}  // namespace

extern "C" void gtk_main() {
  using MainFunction = void (*)();
  static const auto real_main = reinterpret_cast<MainFunction>(dlsym(RTLD_NEXT, "gtk_main"));
  if (real_main != nullptr) real_main();
  const char* at = std::getenv("TOLVI_E2E_ENDING_AT");
  if (at != nullptr && std::string_view(at) == "widgets") {
    g_loop_has_ended = true;
    return;
  }
  hold();
}

extern "C" void gtk_widget_destroy(void* widget) {
  using DestroyFunction = void (*)(void*);
  static const auto real_destroy =
      reinterpret_cast<DestroyFunction>(dlsym(RTLD_NEXT, "gtk_widget_destroy"));
  if (g_loop_has_ended) hold();
  if (real_destroy != nullptr) real_destroy(widget);
}
