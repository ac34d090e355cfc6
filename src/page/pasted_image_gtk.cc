#include "page/pasted_image_gtk.h"

#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/glib_ptr.h"
#include "base/mapped_copy_posix.h"
#include "base/stderr_posix.h"

namespace tolvi {
namespace {

/// A paste waiting for its answer; every path answers it once.
struct PendingPaste {
  std::uint64_t id = 0;
  std::function<void(const std::string&)> run_in_world;

  void answer_nothing() const { run_in_world(pasted_nothing_script(id)); }
};

/// What the worker turns into a script: its own copy of the clipboard's
/// text, or of a picture whose header passed the bounds.
struct PasteJob {
  std::uint64_t id = 0;
  /// Nothing for text.
  std::optional<PictureHeader> header;
  MappedCopy copy;

  std::string_view bytes() const { return copy.bytes(); }
};

/// What the worker hands back: the scripts for the page, or the line that
/// says why there are none ("" for a picture that could not be read).
struct PreparedPaste {
  std::vector<std::string> scripts;
  std::string refusal;
};

/// Scripts on their way to the page, one per turn of the main loop.
struct Delivery {
  std::vector<std::string> scripts;
  std::size_t next = 0;
  std::function<void(const std::string&)> run_in_world;
};

/// Runs the next script of a Delivery; the loop's redraws and input go
/// first, so that a large picture never holds a frame back.
gboolean deliver_next(gpointer data) {
  auto& delivery = *static_cast<Delivery*>(data);
  delivery.run_in_world(delivery.scripts[delivery.next]);
  // Let go of the piece now: together they are the size of the picture.
  std::string().swap(delivery.scripts[delivery.next++]);
  return delivery.next < delivery.scripts.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

const char* loader_type(PictureFormat format) {
  switch (format) {
    case PictureFormat::Png:
      return "png";
    case PictureFormat::Jpeg:
      return "jpeg";
    case PictureFormat::Gif:
      return "gif";
    case PictureFormat::Bmp:
      return "bmp";
  }
  return "png";
}

/// On a worker: `job`'s picture decoded and encoded as PNG, or "". The
/// decoder is fed in small pieces and stopped as soon as it reports a size
/// past the bound, in case the header it read differs from the one checked.
std::string encoded_as_png(const PasteJob& job, std::string& refusal) {
  // Outlives the loader, whose handler writes to it.
  struct Declared {
    int width = 0;
    int height = 0;
    bool is_refused = false;
  } declared;
  GError* error = nullptr;
  auto loader = adopt_ref(gdk_pixbuf_loader_new_with_type(loader_type(job.header->format), &error));
  if (!loader) {
    GErrorPtr owned(error);
    return "";
  }
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader*, int width, int height, gpointer data) {
                     auto* seen = static_cast<Declared*>(data);
                     seen->width = width;
                     seen->height = height;
                     seen->is_refused = check_pasted_image(width, height) != PastedImageSize::Fits;
                   }),
                   &declared);
  constexpr std::size_t PIECE = 64 * 1024;
  bool is_read = true;
  const std::string_view bytes = job.bytes();
  for (std::size_t at = 0; at < bytes.size() && !declared.is_refused; at += PIECE) {
    const std::size_t length = std::min(PIECE, bytes.size() - at);
    if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(&bytes[at]), length,
                                 &error)) {
      GErrorPtr owned(std::exchange(error, nullptr));
      is_read = false;
      break;
    }
  }
  // Closed in every case, so that the loader lets go of what it holds.
  if (!gdk_pixbuf_loader_close(loader.get(), &error)) {
    GErrorPtr owned(std::exchange(error, nullptr));
    is_read = false;
  }
  if (declared.is_refused) {
    refusal = pasted_image_refusal(declared.width, declared.height);
    return "";
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!is_read || pixbuf == nullptr) return "";
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) {
    GErrorPtr owned(error);
    return "";
  }
  GCharPtr png(buffer);
  return std::string(png.get(), size);
}

/// On a worker: the script that hands the task's text or picture to the
/// page.
void prepare_paste(GTask* task, gpointer, gpointer task_data, GCancellable*) {
  const auto& job = *static_cast<PasteJob*>(task_data);
  auto prepared = std::make_unique<PreparedPaste>();
  if (!job.header) {
    prepared->scripts.push_back(pasted_text_script(job.id, job.bytes()));
    g_task_return_pointer(task, prepared.release(), delete_callback_data<PreparedPaste>);
    return;
  }
  const bool is_png = job.header->format == PictureFormat::Png;
  std::string converted;
  if (!is_png) converted = encoded_as_png(job, prepared->refusal);
  // A PNG within the bounds goes to the page as it came.
  const std::string_view png = is_png ? job.bytes() : std::string_view(converted);
  if (!png.empty()) {
    GCharPtr base64(g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size()));
    prepared->scripts = pasted_image_scripts(job.id, base64.get(), pasted_image_name());
  }
  g_task_return_pointer(task, prepared.release(), delete_callback_data<PreparedPaste>);
}

/// Back on the main thread: the prepared answer goes to the page.
void paste_prepared(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingPaste> paste(static_cast<PendingPaste*>(data));
  std::unique_ptr<PreparedPaste> prepared(
      static_cast<PreparedPaste*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  if (!prepared || prepared->scripts.empty()) {
    if (prepared && !prepared->refusal.empty()) write_error_line(prepared->refusal);
    paste->answer_nothing();
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, deliver_next,
                  new Delivery{std::move(prepared->scripts), 0, std::move(paste->run_in_world)},
                  delete_callback_data<Delivery>);
}

/// Hands `job` to a worker, which answers `paste` through paste_prepared.
void prepare_on_worker(std::unique_ptr<PendingPaste> paste, PasteJob job) {
  auto task = adopt_ref(g_task_new(nullptr, nullptr, paste_prepared, paste.release()));
  g_task_set_task_data(task.get(), new PasteJob(std::move(job)), delete_callback_data<PasteJob>);
  g_task_run_in_thread(task.get(), prepare_paste);
}

void contents_received(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<PendingPaste> paste(static_cast<PendingPaste*>(data));
  const gint length = gtk_selection_data_get_length(selection);
  const guchar* raw = gtk_selection_data_get_data(selection);
  if (length <= 0 || raw == nullptr) {
    paste->answer_nothing();
    return;
  }
  switch (check_pasted_bytes(static_cast<std::uint64_t>(length))) {
    case PastedImageSize::Fits:
      break;
    case PastedImageSize::Empty:
      paste->answer_nothing();
      return;
    case PastedImageSize::TooLarge:
      write_error_line(pasted_bytes_refusal(static_cast<std::uint64_t>(length)));
      paste->answer_nothing();
      return;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(raw),
                               static_cast<std::size_t>(length));
  const std::optional<PictureHeader> header = read_picture_header(bytes);
  if (!header) {
    paste->answer_nothing();
    return;
  }
  switch (check_pasted_image(header->width, header->height)) {
    case PastedImageSize::Fits:
      break;
    case PastedImageSize::Empty:
      paste->answer_nothing();
      return;
    case PastedImageSize::TooLarge:
      write_error_line(pasted_image_refusal(header->width, header->height));
      paste->answer_nothing();
      return;
  }
  std::optional<MappedCopy> copy = MappedCopy::of(bytes);
  if (!copy) {
    paste->answer_nothing();
    return;
  }
  const std::uint64_t id = paste->id;
  prepare_on_worker(std::move(paste), PasteJob{id, *header, std::move(*copy)});
}

void text_received(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<PendingPaste> paste(static_cast<PendingPaste*>(data));
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  switch (check_pasted_bytes(length)) {
    case PastedImageSize::Fits:
      break;
    case PastedImageSize::Empty:
      paste->answer_nothing();
      return;
    case PastedImageSize::TooLarge:
      write_error_line(pasted_text_refusal(length));
      paste->answer_nothing();
      return;
  }
  std::optional<MappedCopy> copy = MappedCopy::of(std::string_view(text, length));
  if (!copy) {
    paste->answer_nothing();
    return;
  }
  const std::uint64_t id = paste->id;
  prepare_on_worker(std::move(paste), PasteJob{id, std::nullopt, std::move(*copy)});
}

void targets_received(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
  std::unique_ptr<PendingPaste> paste(static_cast<PendingPaste*>(data));
  std::vector<std::string> targets;
  for (gint i = 0; atoms != nullptr && i < count; ++i) {
    if (GCharPtr name{gdk_atom_name(atoms[i])}) targets.emplace_back(name.get());
  }
  const PasteChoice choice = choose_paste_source(targets);
  switch (choice.source) {
    case PasteSource::Nothing:
      paste->answer_nothing();
      return;
    case PasteSource::Text:
      gtk_clipboard_request_text(clipboard, text_received, paste.release());
      return;
    case PasteSource::Picture:
      // The bytes as the owner offers them: nothing is decoded before its
      // header has been read.
      gtk_clipboard_request_contents(clipboard, gdk_atom_intern(choice.target.c_str(), FALSE),
                                     contents_received, paste.release());
      return;
  }
}

}  // namespace

void complete_paste(std::uint64_t id, std::function<void(const std::string&)> run_in_world) {
  auto pending = std::make_unique<PendingPaste>(PendingPaste{id, std::move(run_in_world)});
  gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets_received,
                                pending.release());
}

}  // namespace tolvi
