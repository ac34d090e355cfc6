#include "main/permission_queue.h"

#include <string>

#include "main/notification_fields.h"

namespace tolvi {

bool PermissionQueue::add(std::uint64_t id) {
  ids_.push_back(id);
  const bool must_wake = is_worker_idle_;
  is_worker_idle_ = false;
  return must_wake;
}

std::vector<std::uint64_t> PermissionQueue::take() {
  std::vector<std::uint64_t> batch;
  batch.swap(ids_);
  if (batch.empty()) is_worker_idle_ = true;
  return batch;
}

std::vector<event::Reply> permission_replies(const std::vector<std::uint64_t>& batch,
                                             bool service_answered) {
  const std::string answer(permission_answer(service_answered));
  std::vector<event::Reply> replies;
  replies.reserve(batch.size());
  for (const std::uint64_t id : batch) replies.push_back(event::Reply{id, answer});
  return replies;
}

}  // namespace tolvi
