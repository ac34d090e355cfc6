#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "page/dropped_files.h"

namespace tolvi {

/// Watches what drags carry onto a widget (the web view) alongside WebKit,
/// which asks each drag for its data as it comes over the view: the file
/// addresses, whether the drop came from another program, and whether that
/// drag was a web page's. Main thread only; its handlers go with it.
class DropWatch {
 public:
  explicit DropWatch(GtkWidget* widget);
  DropWatch(const DropWatch&) = delete;
  DropWatch& operator=(const DropWatch&) = delete;

  /// The last drop onto the widget, once: its local files, whether another
  /// program dropped them and whether a web page offered them
  /// (is_on_server_document left false, for the caller to say).
  DropSeen take_drop();

 private:
  /// The drag whose addresses are in offered_uris_.
  GObjectPtr<GdkDragContext> offered_;
  std::vector<std::string> offered_uris_;
  DropSeen dropped_;
  SignalConnections connections_;
};

/// Reads the files of the drops the page holds back and answers each drop
/// with its dropped_files_scripts: one drop at a time, in the order they
/// came, each on a worker thread that opens every file once, reads it
/// bounded (see read_dropped_file) and builds the scripts, within
/// DROP_READ_TIME_LIMIT; the scripts then run one per turn of the main loop,
/// below redrawing. What is left out is said in one line each on standard
/// error. Main thread only; a worker still running when this goes answers
/// no one.
class DroppedFilesReader {
 public:
  DroppedFilesReader();
  ~DroppedFilesReader();
  DroppedFilesReader(const DroppedFilesReader&) = delete;
  DroppedFilesReader& operator=(const DroppedFilesReader&) = delete;

  /// Gives drop `id` the files at `paths` through `run_in_world`, called
  /// with each of its scripts in order (ending in the hand-over, with no
  /// files when none could be read, or together they are too large, or time
  /// ran out), after the drops asked before it.
  void read(std::uint64_t id, std::vector<std::string> paths,
            std::function<void(const std::string&)> run_in_world);

 private:
  struct Drop {
    std::uint64_t id = 0;
    std::vector<std::string> paths;
    std::function<void(const std::string&)> run_in_world;
  };
  struct Answer;

  void start_next();
  /// Answers the drop being read with `scripts`, one per turn of the main
  /// loop, then starts the next drop.
  void answer(std::vector<std::string> scripts);
  static gboolean worker_answered(gpointer data);
  static gboolean out_of_time(gpointer data);
  static gboolean run_next_script(gpointer data);

  std::deque<Drop> waiting_;
  /// The drop being read, if is_reading_.
  Drop reading_;
  bool is_reading_ = false;
  /// Which read a worker's answer belongs to: a late one finds it moved on.
  std::uint64_t read_number_ = 0;
  GSourcePtr time_limit_;
  /// The answer's scripts, and the source that runs them.
  std::vector<std::string> scripts_;
  std::size_t next_script_ = 0;
  GSourcePtr delivery_;
  /// Workers answer through this; it goes with the reader.
  std::shared_ptr<DroppedFilesReader*> self_;
};

}  // namespace tolvi
