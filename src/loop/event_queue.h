#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tolvi {

/// The first-in-first-out queue of values between posting threads and the
/// event loop. Any thread may push; only the loop's thread pops. `wake` is
/// called, with the queue's lock held, after every accepted push so that the
/// loop notices; because close() takes the same lock, `wake` never runs
/// after close().
template <typename Event>
class EventQueue {
 public:
  explicit EventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  /// Queues `event`; false (the event is dropped) once the loop has ended.
  bool push(Event event) {
    std::lock_guard lock(mutex_);
    if (is_closed_) return false;
    events_.push_back(std::move(event));
    if (wake_) wake_();
    return true;
  }

  std::optional<Event> pop() {
    std::lock_guard lock(mutex_);
    if (events_.empty()) return std::nullopt;
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  bool empty() const {
    std::lock_guard lock(mutex_);
    return events_.empty();
  }

  /// Refuses every later push and drops what is queued.
  void close() {
    std::lock_guard lock(mutex_);
    is_closed_ = true;
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Event> events_;
  bool is_closed_ = false;
  std::function<void()> wake_;
};

/// The copyable handle through which any thread posts an event to the loop.
/// Posting never blocks on the loop and fails only after it has ended.
template <typename Event>
class LoopSender {
 public:
  explicit LoopSender(std::shared_ptr<EventQueue<Event>> queue) : queue_(std::move(queue)) {}

  bool post_event(Event event) const { return queue_->push(std::move(event)); }

 private:
  std::shared_ptr<EventQueue<Event>> queue_;
};

}  // namespace tolvi
