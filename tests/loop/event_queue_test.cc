/*
 * Posts notes through senders that share one queue and pops them on the test's own thread,
 * checking arrival order, wake counts and the refusal of posts after close. The wake function
 * handed to the queue is a counter, read once the posts have returned or their threads have been
 * joined.
 */
#include "loop/event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tolvi {
namespace {

/// A value as a poster would queue it: which thread sent it, and its number.
struct Note {
  std::string text;
  std::uint64_t id = 0;
};

using NoteQueue = EventQueue<Note>;
using NoteSender = LoopSender<Note>;

TEST(EventQueue, KeepsArrivalOrderAndWakesOncePerPost) {
  int wakes = 0;
  auto queue = std::make_shared<NoteQueue>([&wakes] { ++wakes; });
  NoteSender sender(queue);
  EXPECT_TRUE(sender.post_event(Note{"a"}));
  EXPECT_TRUE(NoteSender(sender).post_event(Note{"b"}));
  EXPECT_EQ(2, wakes);
  EXPECT_EQ("a", queue->pop()->text);
  EXPECT_EQ("b", queue->pop()->text);
  EXPECT_FALSE(queue->pop().has_value());
}

TEST(EventQueue, RefusesPostsAfterTheLoopEndedWithoutWaking) {
  int wakes = 0;
  auto queue = std::make_shared<NoteQueue>([&wakes] { ++wakes; });
  NoteSender sender(queue);
  sender.post_event(Note{"first"});
  queue->close();
  EXPECT_FALSE(sender.post_event(Note{"late"}));
  EXPECT_EQ(1, wakes);
  EXPECT_TRUE(queue->empty());
}

TEST(EventQueue, PostsFromManyThreadsKeepEachThreadsOrder) {
  // Posting runs the wake function in the posting thread, so several threads may count at once and
  // a plain int would race.
  std::atomic<int> wakes = 0;
  auto queue = std::make_shared<NoteQueue>([&wakes] { ++wakes; });
  constexpr int THREADS = 4;
  constexpr int PER_THREAD = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([sender = NoteSender(queue), t] {
      for (int i = 0; i < PER_THREAD; ++i) {
        sender.post_event(Note{std::to_string(t), static_cast<std::uint64_t>(i)});
      }
    });
  }
  // With all posts finished before the drain, an empty pop means the end, not a pause between two
  // posts.
  for (auto& thread : threads) thread.join();
  std::vector<std::uint64_t> next(THREADS, 0);
  int count = 0;
  while (auto event = queue->pop()) {
    const int t = std::stoi(event->text);
    // Threads may interleave, but the ids of thread t must run 0, 1, 2 and so on.
    EXPECT_EQ(next[static_cast<std::size_t>(t)]++, event->id);
    ++count;
  }
  EXPECT_EQ(THREADS * PER_THREAD, count);
  EXPECT_EQ(THREADS * PER_THREAD, wakes.load());
}

}  // namespace
}  // namespace tolvi
