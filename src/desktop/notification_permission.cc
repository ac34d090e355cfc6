/*
 * Batches permission requests for one worker and turns the outcome of one service call into a
 * reply for each request. The idle flag links add() and take(): the worker must call take() again
 * after each batch, since only an empty take makes the next add() ask for a wake-up.
 */
#include "desktop/notification_permission.h"

#include <string>

#include "desktop/notifications.h"

namespace tolvi {

bool PermissionQueue::add(const NotificationPermissionRequest& request) {
  requests_.push_back(request);
  // On a new queue the first add returns true and a second returns false; after a take of both and
  // an empty take, the next returns true again.
  const bool must_wake = is_worker_idle_;
  is_worker_idle_ = false;
  return must_wake;
}

std::vector<NotificationPermissionRequest> PermissionQueue::take() {
  std::vector<NotificationPermissionRequest> batch;
  batch.swap(requests_);
  if (batch.empty()) is_worker_idle_ = true;
  return batch;
}

std::vector<PermissionReply> permission_replies(
    const std::vector<NotificationPermissionRequest>& batch, bool service_answered) {
  const std::string answer(permission_answer(service_answered));
  std::vector<PermissionReply> replies;
  replies.reserve(batch.size());
  for (const NotificationPermissionRequest& request : batch) {
    replies.push_back(
        PermissionReply{request.id, answer, request.document, request.is_for_new_documents});
  }
  return replies;
}

}  // namespace tolvi
