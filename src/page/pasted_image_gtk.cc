#include "page/pasted_image_gtk.h"

#include <gtk/gtk.h>

#include <memory>

#include "base/glib_ptr.h"
#include "base/stderr_posix.h"

namespace tolvi {
namespace {

struct PendingPaste {
  std::uint64_t id = 0;
  std::function<void(const std::string&)> run_in_world;
};

/// On a worker: the task's picture as PNG, in base64.
void encode_png(GTask* task, gpointer, gpointer task_data, GCancellable*) {
  auto* pixbuf = static_cast<GdkPixbuf*>(task_data);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) {
    g_task_return_error(task, error);
    return;
  }
  GCharPtr png(buffer);
  g_task_return_pointer(task, g_base64_encode(reinterpret_cast<const guchar*>(png.get()), size),
                        g_free);
}

/// Back on the main thread: gives the page the picture, if it was encoded.
void png_encoded(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingPaste> paste(static_cast<PendingPaste*>(data));
  GError* error = nullptr;
  GCharPtr base64(static_cast<gchar*>(g_task_propagate_pointer(G_TASK(result), &error)));
  if (!base64) {
    GErrorPtr owned(error);
    return;
  }
  paste->run_in_world(pasted_image_script(paste->id, base64.get(), pasted_image_name()));
}

void image_received(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
  std::unique_ptr<PendingPaste> paste(static_cast<PendingPaste*>(data));
  if (pixbuf == nullptr) return;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  switch (check_pasted_image(width, height)) {
    case PastedImageSize::Fits:
      break;
    case PastedImageSize::Empty:
      return;
    case PastedImageSize::TooLarge:
      write_error_line(pasted_image_refusal(width, height));
      return;
  }
  // Encoding a large picture takes a while: a worker does it, with its own
  // reference, and the main thread hands the result on.
  auto task = adopt_ref(g_task_new(nullptr, nullptr, png_encoded, paste.release()));
  g_task_set_task_data(task.get(), g_object_ref(pixbuf), g_object_unref);
  g_task_run_in_thread(task.get(), encode_png);
}

}  // namespace

void complete_paste(const PasteSeen& paste, std::function<void(const std::string&)> run_in_world) {
  if (!wants_pasted_image(paste)) return;
  auto pending = std::make_unique<PendingPaste>(PendingPaste{paste.id, std::move(run_in_world)});
  gtk_clipboard_request_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), image_received,
                              pending.release());
}

}  // namespace tolvi
