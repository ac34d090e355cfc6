#include "page/dropped_files_gtk.h"

#include <gio/gio.h>

#include <memory>

#include "base/stderr_posix.h"

namespace tolvi {
namespace {

/// A drop's files on their way to the page: first each is asked for its
/// kind and size, then the regular ones are read, one after the other.
struct PendingDrop {
  std::uint64_t id = 0;
  std::vector<GObjectPtr<GFile>> dropped;
  std::size_t next = 0;
  std::vector<GObjectPtr<GFile>> files;
  std::vector<std::uint64_t> sizes;
  std::vector<DroppedFile> read;
  std::function<void(const std::string&)> run_in_world;
};

void query_next(std::unique_ptr<PendingDrop> drop);
void read_next(std::unique_ptr<PendingDrop> drop);

void info_queried(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingDrop> drop(static_cast<PendingDrop*>(data));
  GFile* file = G_FILE(source);
  GObjectPtr<GFileInfo> info(g_file_query_info_finish(file, result, nullptr));
  // Folders, devices and pipes are not files to read.
  if (info && g_file_info_get_file_type(info.get()) == G_FILE_TYPE_REGULAR) {
    drop->sizes.push_back(static_cast<std::uint64_t>(g_file_info_get_size(info.get())));
    drop->files.push_back(adopt_ref(G_FILE(g_object_ref(file))));
  }
  ++drop->next;
  query_next(std::move(drop));
}

void query_next(std::unique_ptr<PendingDrop> drop) {
  if (drop->next == drop->dropped.size()) {
    switch (check_dropped_files(drop->sizes)) {
      case DroppedSize::Fits:
        break;
      case DroppedSize::TooLarge:
        write_error_line(dropped_files_refusal(drop->sizes));
        drop->files.clear();
        break;
    }
    drop->next = 0;
    read_next(std::move(drop));
    return;
  }
  GFile* file = drop->dropped[drop->next].get();
  g_file_query_info_async(file, G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
                          G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr, info_queried,
                          drop.release());
}

void file_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingDrop> drop(static_cast<PendingDrop*>(data));
  GFile* file = G_FILE(source);
  char* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (g_file_load_contents_finish(file, result, &contents, &length, nullptr, &error)) {
    GCharPtr owned(contents);
    GCharPtr path(g_file_get_path(file));
    GCharPtr name(g_filename_display_basename(path.get()));
    GCharPtr content_type(g_content_type_guess(
        name.get(), reinterpret_cast<const guchar*>(contents), length, nullptr));
    GCharPtr mime_type(g_content_type_get_mime_type(content_type.get()));
    GCharPtr base64(g_base64_encode(reinterpret_cast<const guchar*>(contents), length));
    drop->read.push_back(
        {name.get(), mime_type ? mime_type.get() : "application/octet-stream", base64.get()});
  } else {
    // Gone or unreadable since it was dropped: the others still go.
    GErrorPtr owned(error);
  }
  ++drop->next;
  read_next(std::move(drop));
}

void read_next(std::unique_ptr<PendingDrop> drop) {
  if (drop->next == drop->files.size()) {
    drop->run_in_world(dropped_files_script(drop->id, drop->read));
    return;
  }
  GFile* file = drop->files[drop->next].get();
  g_file_load_contents_async(file, nullptr, file_read, drop.release());
}

}  // namespace

DropWatch::DropWatch(GtkWidget* widget) {
  // Both run before WebKit's own handlers and leave the drag to them.
  connections_.connect(
      widget, "drag-data-received",
      G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                     guint, gpointer self_data) {
        auto* self = static_cast<DropWatch*>(self_data);
        if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list"))
          return;
        self->offered_.reset(GDK_DRAG_CONTEXT(g_object_ref(context)));
        self->offered_uris_.clear();
        if (gchar** uris = gtk_selection_data_get_uris(data)) {
          for (gchar** uri = uris; *uri != nullptr; ++uri) self->offered_uris_.emplace_back(*uri);
          g_strfreev(uris);
        }
      }),
      this);
  connections_.connect(widget, "drag-drop",
                       G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint,
                                      gpointer self_data) -> gboolean {
                         auto* self = static_cast<DropWatch*>(self_data);
                         self->dropped_ = {};
                         if (context != self->offered_.get()) return FALSE;
                         // A drag of this program's own (the page's) has a source widget here.
                         self->dropped_.is_from_other_program =
                             gtk_drag_get_source_widget(context) == nullptr;
                         for (const std::string& uri : self->offered_uris_) {
                           if (GCharPtr path{g_filename_from_uri(uri.c_str(), nullptr, nullptr)})
                             self->dropped_.paths.emplace_back(path.get());
                         }
                         return FALSE;
                       }),
                       this);
}

DropSeen DropWatch::take_drop() { return std::exchange(dropped_, {}); }

void complete_drop(std::uint64_t id, const std::vector<std::string>& paths,
                   std::function<void(const std::string&)> run_in_world) {
  auto drop = std::make_unique<PendingDrop>();
  drop->id = id;
  drop->run_in_world = std::move(run_in_world);
  for (const std::string& path : paths)
    drop->dropped.push_back(adopt_ref(g_file_new_for_path(path.c_str())));
  query_next(std::move(drop));
}

}  // namespace tolvi
