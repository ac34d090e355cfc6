// Preloaded into tolvi by a tray test: the indicator libraries cannot be
// loaded, as on a desktop that has a panel but not the library, so that no
// tray icon can be made while a tray host is registered.

#include <dlfcn.h>

#include <string_view>

extern "C" void* dlopen(const char* file, int mode) {
  using DlopenFunction = void* (*)(const char*, int);
  static const auto real_dlopen = reinterpret_cast<DlopenFunction>(dlsym(RTLD_NEXT, "dlopen"));
  if (file != nullptr && std::string_view(file).find("appindicator") != std::string_view::npos) {
    return nullptr;
  }
  return real_dlopen != nullptr ? real_dlopen(file, mode) : nullptr;
}
