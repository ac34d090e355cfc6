/*
 * Collects permission requests, hands them over in batches and turns one service answer into a
 * reply for each request. add() returns true only when the worker was idle and must be woken.
 */
#include "main/permission_queue.h"

#include <string>

#include "main/notification_fields.h"

namespace tolvi {

bool PermissionQueue::add(const PermissionRequest& request) {
  requests_.push_back(request);
  const bool must_wake = is_worker_idle_;
  is_worker_idle_ = false;
  return must_wake;
}

std::vector<PermissionRequest> PermissionQueue::take() {
  std::vector<PermissionRequest> batch;
  batch.swap(requests_);
  // Only an empty take marks the worker idle, so it has to call take() again after each batch;
  // requests added until then wake nobody.
  if (batch.empty()) is_worker_idle_ = true;
  return batch;
}

std::vector<event::Reply> permission_replies(const std::vector<PermissionRequest>& batch,
                                             bool service_answered) {
  const std::string answer(permission_answer(service_answered));
  std::vector<event::Reply> replies;
  replies.reserve(batch.size());
  for (const PermissionRequest& request : batch) {
    replies.push_back(event::Reply{request.id, answer, request.document});
  }
  return replies;
}

}  // namespace tolvi
