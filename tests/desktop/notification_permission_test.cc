/*
 * Drives the queue between the page, which adds permission requests, and the worker, which takes
 * them in batches, on one thread and without a bus. add tells whether the worker must be woken,
 * and take empties the queue into one batch. permission_replies then turns a batch into one answer
 * per request, keeping its order, id and document.
 */
#include "desktop/notification_permission.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

namespace tolvi {
namespace {

/// The page queues a request: whether the worker must be woken.
struct Add {
  std::uint64_t id;
  bool must_wake;
};
/// The worker takes what is queued for its next call.
struct Take {
  std::vector<std::uint64_t> batch;
};
using Step = std::variant<Add, Take>;

std::vector<std::uint64_t> ids_of(const std::vector<NotificationPermissionRequest>& batch) {
  std::vector<std::uint64_t> ids;
  for (const NotificationPermissionRequest& request : batch) ids.push_back(request.id);
  return ids;
}

TEST(PermissionQueue, TakesEveryWaitingRequestInOrderAndWakesAnIdleWorkerOnce) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Only a take that finds nothing makes the worker idle. After Add 1 and Take {1} it counts as
  // busy with the call, so Add 2 returns false and waits; had an empty Take come in between, Add 2
  // would return true.
  const Case cases[] = {
      {"one request", {Add{1, true}, Take{{1}}, Take{{}}}},
      {"a burst is one batch and one wake",
       {Add{1, true}, Add{2, false}, Add{3, false}, Take{{1, 2, 3}}, Take{{}}}},
      {"requests during a call wait for the next call",
       {Add{1, true}, Take{{1}}, Add{2, false}, Add{3, false}, Take{{2, 3}}, Take{{}}}},
      {"an idle worker is woken again",
       {Add{1, true}, Take{{1}}, Take{{}}, Add{2, true}, Add{3, false}, Take{{2, 3}}}},
      {"ids keep the page's order, repeats too",
       {Add{9, true}, Add{4, false}, Add{9, false}, Take{{9, 4, 9}}}},
      {"a worker that finds nothing goes idle", {Take{{}}, Add{5, true}, Take{{5}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PermissionQueue queue;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      if (const Add* add = std::get_if<Add>(&c.steps[i])) {
        EXPECT_EQ(add->must_wake, queue.add({add->id, 1}));
        EXPECT_FALSE(queue.empty());
      } else {
        EXPECT_EQ(std::get<Take>(c.steps[i]).batch, ids_of(queue.take()));
        EXPECT_TRUE(queue.empty());
      }
    }
  }
}

TEST(PermissionQueue, EveryTakenRequestGetsTheCallsAnswerInOrder) {
  EXPECT_EQ((std::vector<PermissionReply>{{3, "granted"}, {1, "granted"}, {2, "granted"}}),
            permission_replies({{3}, {1}, {2}}, true));
  EXPECT_EQ((std::vector<PermissionReply>{{7, "unsupported"}}), permission_replies({{7}}, false));
  EXPECT_EQ(std::vector<PermissionReply>{}, permission_replies({}, true));
}

TEST(PermissionQueue, EachAnswerIsAddressedToTheDocumentThatAsked) {
  // Two documents count their requests from 1 each; the answers keep apart.
  PermissionQueue queue;
  // Ids repeat across documents: 1 from document 4 and 1 from document 5 must each get a reply,
  // which works only if the document travels with the id.
  queue.add({1, 4});
  queue.add({1, 5});
  queue.add({2, 5});
  EXPECT_EQ((std::vector<PermissionReply>{{1, "granted", 4}, {1, "granted", 5}, {2, "granted", 5}}),
            permission_replies(queue.take(), true));
}

}  // namespace
}  // namespace tolvi
