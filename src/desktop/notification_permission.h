#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvi {

/// One permission request: the page's request id and the document that
/// made it, which alone may receive the answer (the page's number for it,
/// carried back unchanged); or, with `is_for_new_documents`, the program's
/// own question, whose answer the documents to come find at their start.
struct NotificationPermissionRequest {
  std::uint64_t id = 0;
  std::uint64_t document = 0;
  bool is_for_new_documents = false;
  bool operator==(const NotificationPermissionRequest&) const = default;
};

/// The answer text for request `id` of document `document` (or for the
/// documents to come).
struct PermissionReply {
  std::uint64_t id = 0;
  std::string answer;
  std::uint64_t document = 0;
  bool is_for_new_documents = false;
  bool operator==(const PermissionReply&) const = default;
};

/// Where the permission worker reports: called on its thread, once per
/// request, so an implementation only hands the answer on.
struct PermissionReports {
  std::function<void(PermissionReply)> answered;
};

/// The page's notification permission requests on their way to the one
/// worker that answers them. Requests queue in order; the worker takes all of
/// them at once and answers them with one call to the notification service
/// made after the take, so every answer comes from a call made after its
/// request was queued, and requests that queue while a call is under way wait
/// for the next call. Not locked: the adapter guards it with its own mutex.
class PermissionQueue {
 public:
  /// Queues `request`. True when the worker is idle and must be woken: the
  /// first request after a take that found nothing.
  bool add(const NotificationPermissionRequest& request);
  /// Every queued request, oldest first, for the next call; the queue is
  /// empty afterwards. An empty batch means the worker goes idle until the
  /// next add wakes it.
  std::vector<NotificationPermissionRequest> take();
  bool empty() const { return requests_.empty(); }

 private:
  std::vector<NotificationPermissionRequest> requests_;
  bool is_worker_idle_ = true;
};

/// One reply per request of `batch`, in its order and addressed to the
/// request's document, all with the answer of the call that covered them
/// (permission_answer).
std::vector<PermissionReply> permission_replies(
    const std::vector<NotificationPermissionRequest>& batch, bool service_answered);

}  // namespace tolvi
