#include "desktop/open_external_gio.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "base/glib_ptr.h"

namespace tolvi {

void open_external(const std::string& url) {
  GdkDisplay* display = gdk_display_get_default();
  GObjectPtr<GdkAppLaunchContext> context(
      display != nullptr ? gdk_display_get_app_launch_context(display) : nullptr);
  g_app_info_launch_default_for_uri_async(
      url.c_str(), context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        // A missing browser is not our concern: no GError is asked for.
        g_app_info_launch_default_for_uri_finish(result, nullptr);
      },
      nullptr);
}

}  // namespace tolvi
