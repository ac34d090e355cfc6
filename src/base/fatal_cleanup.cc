#include "base/fatal_cleanup.h"

namespace tolvi {

std::uint64_t CleanupList::add(std::function<void()> undo) {
  const std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  steps_.emplace(id, std::move(undo));
  return id;
}

void CleanupList::remove(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  steps_.erase(id);
}

void CleanupList::run_once() {
  // Held while the steps run: an owner that removes its step on another
  // thread meanwhile waits until the step is done.
  const std::lock_guard lock(mutex_);
  if (std::exchange(has_run_, true)) return;
  for (auto& [id, undo] : steps_) undo();
  steps_.clear();
}

CleanupList& fatal_cleanups() {
  static auto* list = new CleanupList;
  return *list;
}

void run_fatal_cleanups() { fatal_cleanups().run_once(); }

}  // namespace tolvi
