#include "page/dropped_files_gtk.h"

#include <gio/gio.h>

#include <chrono>

#include "base/stderr_posix.h"
#include "base/threads.h"
#include "page/dropped_file_posix.h"

namespace tolvi {
namespace {

/// What a drop's worker hands back: the scripts for the page and the lines
/// to say about the files left out.
struct DropRead {
  std::vector<std::string> scripts;
  std::vector<std::string> lines;
};

/// The page's view of one file read whole: its name, type and contents.
DroppedFile page_file(const std::string& path, const std::string& contents) {
  GCharPtr name(g_filename_display_basename(path.c_str()));
  const auto* bytes = reinterpret_cast<const guchar*>(contents.data());
  GCharPtr content_type(g_content_type_guess(name.get(), bytes, contents.size(), nullptr));
  GCharPtr mime_type(g_content_type_get_mime_type(content_type.get()));
  GCharPtr base64(g_base64_encode(bytes, contents.size()));
  return {name.get(), mime_type ? mime_type.get() : "application/octet-stream", base64.get()};
}

/// On a worker: opens every file of drop `id` once, checks their sizes
/// together, then reads each within what the drop has left and builds the
/// script, so that the main thread only runs it.
DropRead read_drop(std::uint64_t id, const std::vector<std::string>& paths,
                   std::chrono::steady_clock::time_point deadline) {
  DropRead result;
  struct Opened {
    const std::string* path;
    DroppedFileOpen file;
  };
  std::vector<Opened> opened;
  std::vector<std::uint64_t> sizes;
  for (const std::string& path : paths) {
    // Sizes are checked together below, as the page would get them.
    DroppedFileOpen file = open_dropped_file(path, UINT64_MAX);
    if (file.left_out) {
      if (auto line = dropped_file_left_out(path, *file.left_out)) result.lines.push_back(*line);
      continue;
    }
    sizes.push_back(file.facts.stamp.size);
    opened.push_back({&path, std::move(file)});
  }
  std::vector<DroppedFile> files;
  switch (check_dropped_files(sizes)) {
    case DroppedSize::Fits:
      break;
    case DroppedSize::TooLarge:
      result.lines.push_back(dropped_files_refusal(sizes));
      opened.clear();
      break;
  }
  std::uint64_t total = 0;
  for (const Opened& entry : opened) {
    const DroppedFileRead read = read_opened_file(entry.file, MAX_DROPPED_BYTES - total, deadline);
    if (auto line = dropped_file_left_out(*entry.path, read.outcome)) {
      result.lines.push_back(*line);
      continue;
    }
    total += read.contents.size();
    files.push_back(page_file(*entry.path, read.contents));
  }
  result.scripts = dropped_files_scripts(id, std::move(files));
  return result;
}

}  // namespace

struct DroppedFilesReader::Answer {
  std::weak_ptr<DroppedFilesReader*> reader;
  std::uint64_t read_number = 0;
  DropRead read;
};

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
                         std::vector<std::string> targets;
                         for (GList* target = gdk_drag_context_list_targets(context);
                              target != nullptr; target = target->next) {
                           GCharPtr name(gdk_atom_name(GDK_POINTER_TO_ATOM(target->data)));
                           targets.emplace_back(name.get());
                         }
                         self->dropped_.is_from_web_page = carries_web_page_data(targets);
                         for (const std::string& uri : self->offered_uris_) {
                           if (GCharPtr path{g_filename_from_uri(uri.c_str(), nullptr, nullptr)})
                             self->dropped_.paths.emplace_back(path.get());
                         }
                         return FALSE;
                       }),
                       this);
}

DropSeen DropWatch::take_drop() { return std::exchange(dropped_, {}); }

DroppedFilesReader::DroppedFilesReader() : self_(std::make_shared<DroppedFilesReader*>(this)) {}

DroppedFilesReader::~DroppedFilesReader() = default;

void DroppedFilesReader::read(std::uint64_t id, std::vector<std::string> paths,
                              std::function<void(const std::string&)> run_in_world) {
  waiting_.push_back({id, std::move(paths), std::move(run_in_world)});
  if (!is_reading_) start_next();
}

void DroppedFilesReader::start_next() {
  if (waiting_.empty()) return;
  reading_ = std::move(waiting_.front());
  waiting_.pop_front();
  if (reading_.paths.empty()) {
    // Nothing to read: answered at once, as WebKit delivered it.
    is_reading_ = true;
    answer(dropped_files_scripts(reading_.id, {}));
    return;
  }
  is_reading_ = true;
  const std::uint64_t number = ++read_number_;
  const auto deadline = std::chrono::steady_clock::now() + DROP_READ_TIME_LIMIT;
  time_limit_.reset(g_timeout_source_new_seconds(static_cast<guint>(DROP_READ_TIME_LIMIT.count())));
  g_source_set_callback(time_limit_.get(), out_of_time, this, nullptr);
  g_source_attach(time_limit_.get(), nullptr);
  spawn_detached([reader = std::weak_ptr<DroppedFilesReader*>(self_), number, id = reading_.id,
                  paths = reading_.paths, deadline] {
    auto* answer = new Answer{reader, number, read_drop(id, paths, deadline)};
    g_idle_add_full(G_PRIORITY_DEFAULT, worker_answered, answer, delete_callback_data<Answer>);
  });
}

void DroppedFilesReader::answer(std::vector<std::string> scripts) {
  time_limit_.reset();
  scripts_ = std::move(scripts);
  next_script_ = 0;
  // Below redrawing and input: the page's parts wait while the window works.
  delivery_.reset(g_idle_source_new());
  g_source_set_priority(delivery_.get(), G_PRIORITY_DEFAULT_IDLE);
  g_source_set_callback(delivery_.get(), run_next_script, this, nullptr);
  g_source_attach(delivery_.get(), nullptr);
}

gboolean DroppedFilesReader::run_next_script(gpointer data) {
  auto* self = static_cast<DroppedFilesReader*>(data);
  // Each part's memory goes as soon as WebKit has it.
  const std::string script = std::exchange(self->scripts_[self->next_script_++], {});
  self->reading_.run_in_world(script);
  if (self->next_script_ < self->scripts_.size()) return G_SOURCE_CONTINUE;
  // Removed by returning; start_next may make a source of its own.
  g_source_unref(self->delivery_.release());
  self->scripts_.clear();
  self->reading_ = {};
  self->is_reading_ = false;
  self->start_next();
  return G_SOURCE_REMOVE;
}

gboolean DroppedFilesReader::worker_answered(gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  const std::shared_ptr<DroppedFilesReader*> reader = answer->reader.lock();
  if (!reader) return G_SOURCE_REMOVE;
  DroppedFilesReader* self = *reader;
  if (!self->is_reading_ || answer->read_number != self->read_number_) return G_SOURCE_REMOVE;
  for (const std::string& line : answer->read.lines) write_error_line(line);
  self->answer(std::move(answer->read.scripts));
  return G_SOURCE_REMOVE;
}

gboolean DroppedFilesReader::out_of_time(gpointer data) {
  auto* self = static_cast<DroppedFilesReader*>(data);
  write_error_line(dropped_files_out_of_time());
  // The worker's answer, should it still come, is for a read given up.
  ++self->read_number_;
  // The source is removed by returning; answer() must not destroy it too.
  g_source_unref(self->time_limit_.release());
  self->answer(dropped_files_scripts(self->reading_.id, {}));
  return G_SOURCE_REMOVE;
}

}  // namespace tolvi
