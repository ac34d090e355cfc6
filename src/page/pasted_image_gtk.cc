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
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) {
    GErrorPtr owned(error);
    return;
  }
  GCharPtr png(buffer);
  GCharPtr base64(g_base64_encode(reinterpret_cast<const guchar*>(png.get()), size));
  paste->run_in_world(pasted_image_script(paste->id, base64.get(), pasted_image_name()));
}

}  // namespace

void complete_paste(const PasteSeen& paste, std::function<void(const std::string&)> run_in_world) {
  if (!wants_pasted_image(paste)) return;
  auto pending = std::make_unique<PendingPaste>(PendingPaste{paste.id, std::move(run_in_world)});
  gtk_clipboard_request_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), image_received,
                              pending.release());
}

}  // namespace tolvi
