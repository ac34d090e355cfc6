#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "loop/app_event.h"

namespace tolvi {

/// The first-in-first-out queue between posting threads and the event loop.
/// Any thread may push; only the loop's thread pops. `wake` is called, with
/// the queue's lock held, after every accepted push so that the loop notices;
/// because close() takes the same lock, `wake` never runs after close().
class EventQueue {
 public:
  explicit EventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  /// Queues `event`; false (the event is dropped) once the loop has ended.
  bool push(AppEvent event);
  std::optional<AppEvent> pop();
  bool empty() const;
  /// Refuses every later push.
  void close();

 private:
  mutable std::mutex mutex_;
  std::deque<AppEvent> events_;
  bool is_closed_ = false;
  std::function<void()> wake_;
};

/// The copyable handle through which any thread posts an AppEvent to the
/// loop. Posting never blocks on the loop and fails only after it has ended.
class LoopSender {
 public:
  explicit LoopSender(std::shared_ptr<EventQueue> queue) : queue_(std::move(queue)) {}

  bool post_event(AppEvent event) const { return queue_->push(std::move(event)); }

 private:
  std::shared_ptr<EventQueue> queue_;
};

/// The updater's reports as loop events: UpdateChanged and QuitForUpdate.
UpdateReports update_reports(LoopSender sender);

}  // namespace tolvi
