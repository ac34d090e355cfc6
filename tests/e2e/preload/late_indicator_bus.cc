// Preloaded into tolvi by a test: the first session bus that the indicator
// library asks for with g_bus_get arrives half a second late, while everything
// else (the same library's name watching included) runs as usual. The first
// indicator thus learns of the panel's watcher before it has a bus, the order
// that leaves an indicator unregistered; later ones are left alone.

#include <dlfcn.h>
#include <gio/gio.h>

#include <atomic>
#include <cstring>

namespace {

constexpr guint DELAY_MS = 500;

struct Held {
  GAsyncReadyCallback callback;
  gpointer user_data;
  GObject* source;
  GAsyncResult* result;
};

gboolean deliver(gpointer data) {
  auto* held = static_cast<Held*>(data);
  held->callback(held->source, held->result, held->user_data);
  g_object_unref(held->result);
  g_free(held);
  return G_SOURCE_REMOVE;
}

void hold(GObject* source, GAsyncResult* result, gpointer data) {
  auto* held = static_cast<Held*>(data);
  held->source = source;
  held->result = G_ASYNC_RESULT(g_object_ref(result));
  g_timeout_add(DELAY_MS, deliver, held);
}

bool called_from_indicator_library(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
         std::strstr(info.dli_fname, "appindicator") != nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void g_bus_get(GBusType bus_type,
                                                                 GCancellable* cancellable,
                                                                 GAsyncReadyCallback callback,
                                                                 gpointer user_data) {
  using BusGet = void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
  static const auto real = reinterpret_cast<BusGet>(dlsym(RTLD_NEXT, "g_bus_get"));
  static std::atomic<bool> delayed_once = false;
  if (!called_from_indicator_library(__builtin_return_address(0)) || delayed_once.exchange(true)) {
    real(bus_type, cancellable, callback, user_data);
    return;
  }
  auto* held = g_new0(Held, 1);
  held->callback = callback;
  held->user_data = user_data;
  real(bus_type, cancellable, hold, held);
}
