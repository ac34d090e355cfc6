#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "base/glib_ptr.h"
#include "loop/event_loop.h"
#include "loop/event_queue.h"

namespace tolvi {

/// The GLib sources under the event loop, on GTK's main loop: one that
/// drains the queue, the deadline, the start, and the termination signals.
/// It knows nothing of what is queued; GtkEventLoop below does.
class GtkLoopSources {
 public:
  /// What runs, on the main thread, when a source fires.
  struct Hooks {
    std::function<void()> queue_ready;
    std::function<void()> deadline_reached;
    std::function<void()> start_due;
    std::function<void()> termination_requested;
  };

  /// Initialises GTK; false when there is no display to open.
  static bool init_gtk();
  explicit GtkLoopSources(Hooks hooks);
  GtkLoopSources(const GtkLoopSources&) = delete;
  GtkLoopSources& operator=(const GtkLoopSources&) = delete;

  /// Wakes the queue's source from any thread. Valid while this object
  /// lives: the queue calls it under its lock, and the loop closes the
  /// queue before this goes.
  std::function<void()> queue_waker() const;
  /// Main thread: the queue source runs again (more is queued), or not.
  void set_queue_ready(bool is_ready);
  void arm_deadline(Clock::time_point deadline);
  /// Lets the start through at `latest`, unless a trigger brings it sooner.
  void arm_start(Clock::time_point latest);
  /// The start is never armed again.
  void disarm_start();
  /// See GtkEventLoop::start_trigger.
  std::function<void()> start_trigger() const;
  /// GLib gives a signal its default action back once no source watches it.
  void stop_watching_termination();
  /// Runs GTK's main loop until quit().
  void run();
  void quit();

  /// The latest the start waits for its trigger, so that it is never lost.
  static constexpr std::chrono::seconds START_FALLBACK{2};
  /// How long after its trigger the start comes.
  static constexpr std::chrono::milliseconds START_SETTLE{1000};

 private:
  static gboolean dispatch_queue(gpointer self);
  static gboolean dispatch_deadline(gpointer self);
  static gboolean dispatch_start(gpointer self);
  static gboolean dispatch_termination(gpointer self);

  Hooks hooks_;
  GSourcePtr queue_source_;
  GSourcePtr deadline_source_;
  GSourcePtr start_source_;
  std::vector<GSourcePtr> termination_sources_;
};

/// The program's one event loop on top of GTK's main loop. It turns queued
/// values, the handler's deadline and the loop start into calls of one
/// handler, one at a time, on the main thread. Every Event comes through the
/// queue, from workers and from the main thread's own signal handlers alike,
/// so the handler never runs inside a GTK signal emission. SIGTERM, SIGINT
/// and SIGHUP arrive as loop::TerminationRequested; once the loop ends they
/// have their default effect again, so a second one ends the process at once
/// while it is still ending. Nothing here decides anything: the handler's
/// LoopControl says when to wake next and when to end.
template <typename Event>
class GtkEventLoop {
 public:
  using Handler = std::function<void(const LoopEvent<Event>&, LoopControl&)>;

  /// Initialises GTK; nullptr when there is no display to open.
  static std::unique_ptr<GtkEventLoop> create() {
    if (!GtkLoopSources::init_gtk()) return nullptr;
    return std::unique_ptr<GtkEventLoop>(new GtkEventLoop());
  }
  /// Closes the queue: later posts are refused.
  ~GtkEventLoop() { queue_->close(); }
  GtkEventLoop(const GtkEventLoop&) = delete;
  GtkEventLoop& operator=(const GtkEventLoop&) = delete;

  LoopSender<Event> sender() const { return LoopSender<Event>(queue_); }

  /// Runs until the handler ends the loop; returns the exit status. Posting
  /// fails from the moment the loop ends. loop::Started goes to the handler
  /// once, when the start trigger is pulled or at the latest START_FALLBACK
  /// after the loop begins; events that come before it go to the handler as
  /// they come (the handler decides which of them need the start first).
  int run(Handler handler, Clock::time_point first_deadline) {
    handler_ = std::move(handler);
    sources_.arm_deadline(first_deadline);
    sources_.arm_start(Clock::now() + GtkLoopSources::START_FALLBACK);
    sources_.run();
    return exit_status_;
  }

  /// Pulling the trigger while the loop runs (main thread only) lets
  /// loop::Started through START_SETTLE later (or at the fallback, if that
  /// comes first), once nothing more urgent is pending. It stays safe to
  /// pull after the loop is gone, and pulling it again does nothing.
  std::function<void()> start_trigger() const { return sources_.start_trigger(); }

 private:
  GtkEventLoop()
      : sources_({.queue_ready = [this] { drain_one(); },
                  .deadline_reached = [this] { deliver(loop::TickDue{}); },
                  .start_due = [this] { deliver_start(); },
                  .termination_requested = [this] { deliver(loop::TerminationRequested{}); }}),
        queue_(std::make_shared<EventQueue<Event>>(sources_.queue_waker())) {}

  void drain_one() {
    // Disarmed before taking the event: a post that lands after this re-arms.
    sources_.set_queue_ready(false);
    if (std::optional<Event> event = queue_->pop()) deliver(LoopEvent<Event>{std::move(*event)});
    if (!is_ending_ && !queue_->empty()) sources_.set_queue_ready(true);
  }

  /// Hands loop::Started to the handler unless it already has it.
  void deliver_start() {
    if (is_started_) return;
    is_started_ = true;
    sources_.disarm_start();
    deliver(loop::Started{});
  }

  void deliver(const LoopEvent<Event>& event) {
    if (is_ending_ || !handler_) return;
    LoopControl control;
    handler_(event, control);
    if (control.is_ending()) {
      is_ending_ = true;
      // A signal while the process ends (a second one, say) ends it at once.
      sources_.stop_watching_termination();
      exit_status_ = control.exit_status;
      queue_->close();
      sources_.quit();
      return;
    }
    sources_.arm_deadline(control.deadline);
  }

  // The sources go last: the queue holds their waker.
  GtkLoopSources sources_;
  std::shared_ptr<EventQueue<Event>> queue_;
  Handler handler_;
  bool is_started_ = false;
  bool is_ending_ = false;
  int exit_status_ = 0;
};

}  // namespace tolvi
