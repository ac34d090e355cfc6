#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/glib_ptr.h"
#include "loop/event_loop.h"
#include "loop/event_queue.h"

namespace tolvi {

/// The shell's one event loop on top of GTK's main loop. It turns queued
/// AppEvents, the tick deadline and the loop start into calls of one
/// handler, one at a time, on the main thread. Every AppEvent comes through
/// the queue, from workers and from the main thread's own signal handlers
/// alike, so the handler never runs inside a GTK signal emission. SIGTERM, SIGINT and
/// SIGHUP arrive as loop::TerminationRequested; once the loop ends they have
/// their default effect again, so a second one ends the process at once
/// while it is still ending. Nothing here decides anything: the
/// handler's LoopControl says when to wake next and when to end.
class GtkEventLoop {
 public:
  using Handler = std::function<void(const LoopEvent&, LoopControl&)>;

  /// Initialises GTK; nullptr when there is no display to open.
  static std::unique_ptr<GtkEventLoop> create();
  ~GtkEventLoop();
  GtkEventLoop(const GtkEventLoop&) = delete;
  GtkEventLoop& operator=(const GtkEventLoop&) = delete;

  LoopSender sender() const { return LoopSender(queue_); }

  /// Runs until the handler ends the loop; returns the exit status. Posting
  /// fails from the moment the loop ends. loop::Started goes to the handler
  /// when the start trigger is pulled, at the latest START_FALLBACK after the
  /// loop begins, and in any case before any other event.
  int run(Handler handler, Clock::time_point first_deadline);

  /// Pulling the trigger while the loop runs (main thread only) lets
  /// loop::Started through START_SETTLE later (or at the fallback, if that
  /// comes first), once nothing more urgent is pending. It stays safe
  /// to pull after the loop is gone, and pulling it again does nothing.
  std::function<void()> start_trigger() const;

  /// The latest the start waits for its trigger, so that it is never lost.
  static constexpr std::chrono::seconds START_FALLBACK{2};
  /// How long after its trigger the start comes.
  static constexpr std::chrono::milliseconds START_SETTLE{1000};

 private:
  GtkEventLoop();
  static gboolean dispatch_queue(gpointer self);
  static gboolean dispatch_tick(gpointer self);
  static gboolean dispatch_start(gpointer self);
  static gboolean dispatch_termination(gpointer self);
  void arm_tick(Clock::time_point deadline);
  void deliver(const LoopEvent& event);
  /// Hands loop::Started to the handler unless it already has it.
  void deliver_start();

  std::shared_ptr<EventQueue> queue_;
  GSourcePtr queue_source_;
  GSourcePtr tick_source_;
  GSourcePtr start_source_;
  std::vector<GSourcePtr> termination_sources_;
  Handler handler_;
  bool is_started_ = false;
  bool is_ending_ = false;
  int exit_status_ = 0;
};

}  // namespace tolvi
