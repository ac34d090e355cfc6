// Preloaded into tolvi by the paste benchmark: a 5 ms timer on the main
// thread's loop that writes every gap between its ticks longer than a frame
// to the file named by TOLVI_BENCH_GAPS_FILE, one line "MONOTONIC_MS GAP_MS",
// so that the benchmark sees how long the main thread stalled, and when.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr gint64 FRAME_US = 16'000;
int gaps_fd = -1;
gint64 last_tick_us = 0;

gboolean tick(gpointer) {
  const gint64 now = g_get_monotonic_time();
  if (last_tick_us != 0 && now - last_tick_us > FRAME_US) {
    char line[64];
    const int length =
        std::snprintf(line, sizeof line, "%lld %lld\n", static_cast<long long>(now / 1000),
                      static_cast<long long>((now - last_tick_us) / 1000));
    if (write(gaps_fd, line, static_cast<size_t>(length)) < 0) return G_SOURCE_REMOVE;
  }
  last_tick_us = now;
  return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) void watch_main_thread() {
  const char* path = std::getenv("TOLVI_BENCH_GAPS_FILE");
  if (path == nullptr) return;
  gaps_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (gaps_fd < 0) return;
  // Unset, so that the web processes tolvi starts do not watch themselves.
  unsetenv("TOLVI_BENCH_GAPS_FILE");
  unsetenv("LD_PRELOAD");
  g_timeout_add(5, tick, nullptr);
}

}  // namespace
