/*
 * Takes over the view's request for a file chooser and puts it to the desktop portal, whose reply
 * arrives in a callback. That reply has one of three ends: the chosen files go to the request, the
 * request is cancelled, or the view's built-in handler shows its own dialog. The callback owns the
 * request but holds the view only weakly, so the view may go while the portal's dialog is open.
 */
#include "page/file_dialog_webkit.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "desktop/file_chooser_portal_dbus.h"

namespace tolvi {
namespace {

/// The window of `view` as the portal names a parent window; "" where it
/// cannot be named.
std::string portal_parent_window(WebKitWebView* view) {
#ifdef GDK_WINDOWING_X11
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (window != nullptr && GDK_IS_X11_WINDOW(window)) {
    char text[32];
    // The window id is written in hexadecimal: window 0x3a00007 becomes "x11:3a00007".
    g_snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(GDK_WINDOW_XID(window)));
    return text;
  }
#endif
  return "";
}

/// Paths of the local files among `uris`.
std::vector<std::string> local_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    // An address that names no local file gives null here and is dropped.
    if (GCharPtr path{g_filename_from_uri(uri.c_str(), nullptr, nullptr)})
      paths.emplace_back(path.get());
  }
  return paths;
}

gboolean file_chooser_requested(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  FileChooserAsk ask;
  ask.parent_window = portal_parent_window(view);
  ask.is_multiple = webkit_file_chooser_request_get_select_multiple(request);
  ask.title = file_chooser_title(ask.is_multiple);
  if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request)) {
    for (; *types != nullptr; ++types) ask.mime_types.emplace_back(*types);
  }
  // The extra reference keeps the request alive after this handler returns, until the last copy of
  // the callback goes.
  auto held = std::shared_ptr<WebKitFileChooserRequest>(
      WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)), g_object_unref);
  // A GWeakRef must stay at one address once initialised, so it lives on the heap and the
  // callback's copies share it.
  auto weak_view = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* weak) {
    g_weak_ref_clear(weak);
    delete weak;
  });
  g_weak_ref_init(weak_view.get(), view);
  open_file_through_portal(ask, [held, weak_view](const PortalReply& reply) {
    switch (file_dialog_step(reply)) {
      case FileDialogStep::OpenOwnDialog:
        // The view's own handler: GTK's dialog, as if no portal were asked.
        if (GObjectPtr<GObject> alive{static_cast<GObject*>(g_weak_ref_get(weak_view.get()))}) {
          auto* shown = WEBKIT_WEB_VIEW(alive.get());
          // Calls the class handler directly, since emitting the signal again would come back to
          // this function.
          WEBKIT_WEB_VIEW_GET_CLASS(shown)->run_file_chooser(shown, held.get());
        } else {
          webkit_file_chooser_request_cancel(held.get());
        }
        return;
      case FileDialogStep::Cancel:
        webkit_file_chooser_request_cancel(held.get());
        return;
      case FileDialogStep::SelectFiles: {
        const std::vector<std::string> paths = local_paths(reply.uris);
        if (paths.empty()) {
          webkit_file_chooser_request_cancel(held.get());
          return;
        }
        std::vector<const gchar*> list;
        for (const std::string& path : paths) list.push_back(path.c_str());
        // The list ends in null and borrows its strings from `paths`, which must outlive the call
        // below.
        list.push_back(nullptr);
        webkit_file_chooser_request_select_files(held.get(), list.data());
        return;
      }
    }
  });
  return TRUE;
}

}  // namespace

FileDialog::FileDialog(WebKitWebView* view)
    : file_chooser_(view, g_signal_connect(view, "run-file-chooser",
                                           G_CALLBACK(file_chooser_requested), nullptr)) {}

}  // namespace tolvi
