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

std::unique_ptr<GtkEventLoop> GtkEventLoop::create() {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::unique_ptr<GtkEventLoop>(new GtkEventLoop());
}

GtkEventLoop::GtkEventLoop()
    : queue_source_(new_ready_time_source(&GtkEventLoop::dispatch_queue, this, G_PRIORITY_DEFAULT)),
      tick_source_(new_ready_time_source(&GtkEventLoop::dispatch_tick, this, G_PRIORITY_DEFAULT)),
      // Below GTK's drawing and WebKit's messages: the start waits for a
      // quiet moment.
      start_source_(
          new_ready_time_source(&GtkEventLoop::dispatch_start, this, G_PRIORITY_DEFAULT_IDLE)) {
  // Setting a ready time wakes the owning context from any thread; the queue
  // calls this under its lock and close() takes that lock before the source
  // goes away, so a late poster never touches a destroyed source.
  GSource* queue_source = queue_source_.get();
  queue_ =
      std::make_shared<EventQueue>([queue_source] { g_source_set_ready_time(queue_source, 0); });
  // Watched from here on: a signal during the rest of the start is handled
  // as soon as the loop runs.
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    GSourcePtr source(g_unix_signal_source_new(signal_number));
    g_source_set_callback(source.get(), &GtkEventLoop::dispatch_termination, this, nullptr);
    g_source_attach(source.get(), nullptr);
    termination_sources_.push_back(std::move(source));
  }
}

GtkEventLoop::~GtkEventLoop() { queue_->close(); }

void GtkEventLoop::arm_tick(Clock::time_point deadline) {
  g_source_set_ready_time(tick_source_.get(), to_monotonic_us(deadline));
}

void GtkEventLoop::deliver_start() {
  if (is_started_) return;
  is_started_ = true;
  // Never armed again: the start is delivered exactly once.
  g_source_set_ready_time(start_source_.get(), -1);
  deliver(LoopEvent{loop::Started{}});
}

void GtkEventLoop::deliver(const LoopEvent& event) {
  if (is_ending_ || !handler_) return;
  // Whatever comes first, the handler sees the start before it; only an
  // end asked for by a signal needs no start.
  if (!is_started_ && !std::holds_alternative<loop::Started>(event) &&
      !std::holds_alternative<loop::TerminationRequested>(event)) {
    deliver_start();
    if (is_ending_) return;
  }
  LoopControl control;
  handler_(event, control);
  if (control.is_ending()) {
    is_ending_ = true;
    // GLib gives a signal its default action back once no source watches
    // it: a signal while the process ends (a second one, say) ends it at
    // once.
    termination_sources_.clear();
    exit_status_ = control.exit_status;
    queue_->close();
    gtk_main_quit();
    return;
  }
  arm_tick(control.deadline);
}

gboolean GtkEventLoop::dispatch_queue(gpointer data) {
  auto* self = static_cast<GtkEventLoop*>(data);
  GSource* source = self->queue_source_.get();
  // Disarm before taking the event: a post that lands after this re-arms.
  g_source_set_ready_time(source, -1);
  if (std::optional<AppEvent> event = self->queue_->pop()) self->deliver(LoopEvent{*event});
  if (!self->is_ending_ && !self->queue_->empty()) g_source_set_ready_time(source, 0);
  return G_SOURCE_CONTINUE;
}

gboolean GtkEventLoop::dispatch_tick(gpointer data) {
  auto* self = static_cast<GtkEventLoop*>(data);
  g_source_set_ready_time(self->tick_source_.get(), -1);
  self->deliver(LoopEvent{loop::TickDue{}});
  return G_SOURCE_CONTINUE;
}

gboolean GtkEventLoop::dispatch_start(gpointer data) {
  static_cast<GtkEventLoop*>(data)->deliver_start();
  return G_SOURCE_CONTINUE;
}

gboolean GtkEventLoop::dispatch_termination(gpointer data) {
  static_cast<GtkEventLoop*>(data)->deliver(LoopEvent{loop::TerminationRequested{}});
  return G_SOURCE_REMOVE;
}

std::function<void()> GtkEventLoop::start_trigger() const {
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

int GtkEventLoop::run(Handler handler, Clock::time_point first_deadline) {
  handler_ = std::move(handler);
  arm_tick(first_deadline);
  g_source_set_ready_time(start_source_.get(), to_monotonic_us(Clock::now() + START_FALLBACK));
  gtk_main();
  return exit_status_;
}

}  // namespace tolvi
