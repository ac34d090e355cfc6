/*
 * Carries events in order from posting threads to the loop, with one mutex over the queue and its
 * closed flag. Closing drops the backlog and makes later pushes fail.
 */
#include "loop/event_queue.h"

namespace tolvi {

bool EventQueue::push(AppEvent event) {
  std::lock_guard lock(mutex_);
  if (is_closed_) return false;
  events_.push_back(std::move(event));
  // Runs under the lock, so the waker must not call back into this queue: the mutex is not
  // recursive.
  if (wake_) wake_();
  return true;
}

std::optional<AppEvent> EventQueue::pop() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  AppEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

bool EventQueue::empty() const {
  std::lock_guard lock(mutex_);
  return events_.empty();
}

UpdateReports update_reports(LoopSender sender) {
  return {.offer_changed =
              [sender](UpdateStatus offer) {
                sender.post_event(event::UpdateChanged{std::move(offer)});
              },
          .quit_for_update = [sender] { sender.post_event(event::QuitForUpdate{}); }};
}

void EventQueue::close() {
  std::lock_guard lock(mutex_);
  is_closed_ = true;
  events_.clear();
}

}  // namespace tolvi
