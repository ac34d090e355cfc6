/*
 * Sorts downloads into held, waiting and running ones and returns what the caller must start,
 * cancel or ask. Every admitted id passes through a waiting queue, even one that starts at once.
 * Only ended() frees a slot, so an end left unreported keeps its place taken.
 */
#include "downloads/admission.h"

#include <algorithm>
#include <utility>

namespace tolvi {

AdmissionSteps DownloadAdmission::arrived(std::uint64_t id, bool is_users) {
  AdmissionSteps steps;
  // The short circuit matters: a user's download leaves was_one_let_through_ untouched, so the
  // page still has its free one.
  if (is_users || !std::exchange(was_one_let_through_, true)) {
    admit(id, is_users, steps);
    return steps;
  }
  switch (several_files_) {
    case SeveralFiles::Allowed:
      admit(id, false, steps);
      break;
    case SeveralFiles::Blocked:
      steps.to_cancel.push_back(id);
      break;
    case SeveralFiles::Unanswered:
      held_.push_back(id);
      steps.should_ask = !std::exchange(has_asked_, true);
      break;
  }
  return steps;
}

AdmissionSteps DownloadAdmission::ended(std::uint64_t id) {
  AdmissionSteps steps;
  std::erase(held_, id);
  std::erase(users_waiting_, id);
  std::erase(pages_waiting_, id);
  // Ending a held or waiting id frees no slot, so nothing new starts.
  if (running_.erase(id) != 0) fill_slots(steps);
  return steps;
}

AdmissionSteps DownloadAdmission::answered(bool is_allowed) {
  AdmissionSteps steps;
  // Asked once: a second answer (the question closed after a button) changes
  // nothing.
  if (several_files_ != SeveralFiles::Unanswered) return steps;
  several_files_ = is_allowed ? SeveralFiles::Allowed : SeveralFiles::Blocked;
  // With one running and 4, 5, 6 held, allowing starts 4 and 5; 6 waits.
  for (const std::uint64_t id : std::exchange(held_, {})) {
    if (is_allowed) {
      admit(id, false, steps);
    } else {
      steps.to_cancel.push_back(id);
    }
  }
  return steps;
}

void DownloadAdmission::admit(std::uint64_t id, bool is_users, AdmissionSteps& steps) {
  (is_users ? users_waiting_ : pages_waiting_).push_back(id);
  fill_slots(steps);
}

void DownloadAdmission::fill_slots(AdmissionSteps& steps) {
  while (running_.size() < MAX_RUNNING_DOWNLOADS &&
         (!users_waiting_.empty() || !pages_waiting_.empty())) {
    // Chosen anew on each pass, so page downloads start only once users_waiting_ is empty.
    std::deque<std::uint64_t>& queue = users_waiting_.empty() ? pages_waiting_ : users_waiting_;
    const std::uint64_t next = queue.front();
    queue.pop_front();
    running_.insert(next);
    steps.to_start.push_back(next);
  }
}

}  // namespace tolvi
