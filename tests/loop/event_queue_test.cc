#include "loop/event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tolvi {
namespace {

std::string menu_id(const AppEvent& event) { return std::get<event::MenuCommand>(event).id; }

TEST(EventQueue, KeepsArrivalOrderAndWakesOncePerPost) {
  int wakes = 0;
  auto queue = std::make_shared<EventQueue>([&wakes] { ++wakes; });
  LoopSender sender(queue);
  EXPECT_TRUE(sender.post_event(event::MenuCommand{"a"}));
  EXPECT_TRUE(LoopSender(sender).post_event(event::MenuCommand{"b"}));
  EXPECT_EQ(2, wakes);
  EXPECT_EQ("a", menu_id(*queue->pop()));
  EXPECT_EQ("b", menu_id(*queue->pop()));
  EXPECT_FALSE(queue->pop().has_value());
}

TEST(EventQueue, RefusesPostsAfterTheLoopEndedWithoutWaking) {
  int wakes = 0;
  auto queue = std::make_shared<EventQueue>([&wakes] { ++wakes; });
  LoopSender sender(queue);
  sender.post_event(event::QuitForUpdate{});
  queue->close();
  EXPECT_FALSE(sender.post_event(event::MenuCommand{"late"}));
  EXPECT_EQ(1, wakes);
  EXPECT_TRUE(queue->empty());
}

TEST(EventQueue, PostsFromManyThreadsKeepEachThreadsOrder) {
  std::atomic<int> wakes = 0;
  auto queue = std::make_shared<EventQueue>([&wakes] { ++wakes; });
  constexpr int THREADS = 4;
  constexpr int PER_THREAD = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([sender = LoopSender(queue), t] {
      for (int i = 0; i < PER_THREAD; ++i) {
        sender.post_event(event::Reply{static_cast<std::uint64_t>(i), std::to_string(t)});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<std::uint64_t> next(THREADS, 0);
  int count = 0;
  while (auto event = queue->pop()) {
    const auto& reply = std::get<event::Reply>(*event);
    const int t = std::stoi(reply.answer);
    EXPECT_EQ(next[static_cast<std::size_t>(t)]++, reply.id);
    ++count;
  }
  EXPECT_EQ(THREADS * PER_THREAD, count);
  EXPECT_EQ(THREADS * PER_THREAD, wakes.load());
}

}  // namespace
}  // namespace tolvi
