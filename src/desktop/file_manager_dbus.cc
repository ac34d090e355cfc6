#include "desktop/file_manager_dbus.h"

#include <gio/gio.h>

#include <memory>

#include "base/glib_ptr.h"
#include "base/session_bus_dbus.h"
#include "desktop/open_external_gio.h"

namespace tolvi {
namespace {

/// The folder of `path` as a file: address, for the fallback.
std::string folder_uri(const std::string& path) {
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GCharPtr uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

void open_folder(const std::string& path) {
  if (const std::string uri = folder_uri(path); !uri.empty()) open_external(uri);
}

}  // namespace

void show_in_file_manager(const std::string& path, const std::string& activation_token) {
  GDBusConnection* bus = main_thread_session_bus();
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (bus == nullptr || !uri) {
    open_folder(path);
    return;
  }
  const char* uris[] = {uri.get(), nullptr};
  // The path goes along to the reply, which runs on this thread.
  auto pending = std::make_unique<std::string>(path);
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, activation_token.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> shown(static_cast<std::string*>(data));
        GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        // No file manager offers the interface (or it failed): the folder
        // at least.
        if (!reply) open_folder(*shown);
      },
      pending.release());
}

}  // namespace tolvi
