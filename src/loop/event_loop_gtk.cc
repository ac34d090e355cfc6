#include "loop/event_loop_gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>

namespace tolvi {
namespace {

/// A source that fires when its ready time is reached; ready times are set
/// by whoever wants it to run (0 = now, -1 = never).
GSourceFuncs READY_TIME_FUNCS = {
    .prepare = nullptr,
    .check = nullptr,
    .dispatch = [](GSource*, GSourceFunc callback, gpointer data) -> gboolean {
      return callback(data);
    },
    .finalize = nullptr,
    .closure_callback = nullptr,
    .closure_marshal = nullptr,
};

GSourcePtr new_ready_time_source(GSourceFunc callback, gpointer data, int priority) {
  GSourcePtr source(g_source_new(&READY_TIME_FUNCS, sizeof(GSource)));
  g_source_set_callback(source.get(), callback, data, nullptr);
  g_source_set_priority(source.get(), priority);
  g_source_set_ready_time(source.get(), -1);
  g_source_attach(source.get(), nullptr);
  return source;
}

/// steady_clock and GLib's monotonic time both read CLOCK_MONOTONIC.
gint64 to_monotonic_us(Clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
}

}  // namespace

bool GtkLoopSources::init_gtk() { return gtk_init_check(nullptr, nullptr); }

GtkLoopSources::GtkLoopSources(Hooks hooks)
    : hooks_(std::move(hooks)),
      queue_source_(
          new_ready_time_source(&GtkLoopSources::dispatch_queue, this, G_PRIORITY_DEFAULT)),
      deadline_source_(
          new_ready_time_source(&GtkLoopSources::dispatch_deadline, this, G_PRIORITY_DEFAULT)),
      // Below GTK's drawing and WebKit's messages: the start waits for a
      // quiet moment.
      start_source_(
          new_ready_time_source(&GtkLoopSources::dispatch_start, this, G_PRIORITY_DEFAULT_IDLE)) {
  // Watched from here on: a signal during the rest of the start is handled
  // as soon as the loop runs.
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    GSourcePtr source(g_unix_signal_source_new(signal_number));
    g_source_set_callback(source.get(), &GtkLoopSources::dispatch_termination, this, nullptr);
    g_source_attach(source.get(), nullptr);
    termination_sources_.push_back(std::move(source));
  }
}

std::function<void()> GtkLoopSources::queue_waker() const {
  // Setting a ready time wakes the owning context from any thread.
  GSource* source = queue_source_.get();
  return [source] { g_source_set_ready_time(source, 0); };
}

void GtkLoopSources::set_queue_ready(bool is_ready) {
  g_source_set_ready_time(queue_source_.get(), is_ready ? 0 : -1);
}

void GtkLoopSources::arm_deadline(Clock::time_point deadline) {
  g_source_set_ready_time(deadline_source_.get(), to_monotonic_us(deadline));
}

void GtkLoopSources::arm_start(Clock::time_point latest) {
  g_source_set_ready_time(start_source_.get(), to_monotonic_us(latest));
}

void GtkLoopSources::disarm_start() { g_source_set_ready_time(start_source_.get(), -1); }

void GtkLoopSources::stop_watching_termination() { termination_sources_.clear(); }

void GtkLoopSources::run() { gtk_main(); }

void GtkLoopSources::quit() { gtk_main_quit(); }

gboolean GtkLoopSources::dispatch_queue(gpointer data) {
  static_cast<GtkLoopSources*>(data)->hooks_.queue_ready();
  return G_SOURCE_CONTINUE;
}

gboolean GtkLoopSources::dispatch_deadline(gpointer data) {
  auto* self = static_cast<GtkLoopSources*>(data);
  g_source_set_ready_time(self->deadline_source_.get(), -1);
  self->hooks_.deadline_reached();
  return G_SOURCE_CONTINUE;
}

gboolean GtkLoopSources::dispatch_start(gpointer data) {
  static_cast<GtkLoopSources*>(data)->hooks_.start_due();
  return G_SOURCE_CONTINUE;
}

gboolean GtkLoopSources::dispatch_termination(gpointer data) {
  static_cast<GtkLoopSources*>(data)->hooks_.termination_requested();
  return G_SOURCE_REMOVE;
}

std::function<void()> GtkLoopSources::start_trigger() const {
  // The trigger keeps its own reference: the source may be destroyed with
  // the loop before the trigger goes.
  std::shared_ptr<GSource> source(g_source_ref(start_source_.get()), g_source_unref);
  return [source] {
    if (g_source_is_destroyed(source.get())) return;
    // -1 once the start is delivered; a trigger after that stays unarmed.
    const gint64 armed = g_source_get_ready_time(source.get());
    if (armed == -1) return;
    // The page's first frames are still being drawn: the start, which adds
    // the tray icon, lets them through first (drawing beside it made the X
    // server's shared image memory grow by a window's worth).
    g_source_set_ready_time(source.get(),
                            std::min(armed, to_monotonic_us(Clock::now() + START_SETTLE)));
  };
}

}  // namespace tolvi
