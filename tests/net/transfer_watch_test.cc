// The minimum speed of a transfer: when the bytes received over the last
// window fall below the floor; and the deadline of a whole transfer.
#include "net/transfer_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvi {
namespace {

using std::chrono::milliseconds;

/// One reading fed to the watch: the time since the start, all bytes
/// received by then, and the watch's verdict.
struct Step {
  int at_ms;
  std::uint64_t received;
  bool too_slow;
};

/// Readings every `every_ms` from `from_ms` to `to_ms` at a steady
/// `bytes_per_second` on top of `base` bytes; none is too slow.
std::vector<Step> steady(int from_ms, int to_ms, int every_ms, std::uint64_t bytes_per_second,
                         std::uint64_t base = 0) {
  std::vector<Step> steps;
  for (int at = from_ms; at <= to_ms; at += every_ms) {
    steps.push_back({at, base + bytes_per_second * static_cast<std::uint64_t>(at) / 1000, false});
  }
  return steps;
}

std::vector<Step> joined(std::vector<Step> first, const std::vector<Step>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(TransferWatch, TooSlowWhenTheLastWindowBringsLessThanTheFloor) {
  struct Case {
    const char* name;
    std::uint64_t min_bytes_per_second;
    int window_ms;
    std::vector<Step> steps;
  };
  // 4096 bytes every 1.5 s, read every 0.5 s, then nothing from 6 s on.
  std::vector<Step> bursts;
  for (int at = 500; at <= 7500; at += 500) {
    bursts.push_back({at, 4096u * static_cast<std::uint64_t>(std::min(at, 6000) / 1500), false});
  }
  bursts.push_back({8000, 16384, true});

  const Case cases[] = {
      {"nothing arrives", 1024, 2000, {{500, 0, false}, {1999, 0, false}, {2000, 0, true}}},
      {"first reading after a long silence", 1024, 2000, {{5000, 0, true}}},
      {"exactly the floor", 1024, 2000, steady(250, 6000, 250, 1024)},
      {"just below the floor",
       1024,
       2000,
       {{1000, 1023, false}, {1999, 2045, false}, {2000, 2046, true}}},
      {"a trickle of 100 bytes every 100 ms against a 1-second window",
       1024,
       1000,
       {{100, 100, false}, {500, 500, false}, {900, 900, false}, {1000, 1000, true}}},
      {"fast, then silent for a whole window",
       1024,
       2000,
       {{100, 1000000, false},
        {1000, 1000000, false},
        {2000, 1000000, false},
        {2999, 1000000, false},
        {3000, 1000000, true}}},
      {"bursts averaging above the floor, then silence", 1024, 2000, bursts},
      {"slow start, then fast", 1024, 2000,
       joined(steady(100, 1500, 100, 100), steady(2000, 8000, 500, 20000, 150))},
      {"no floor", 0, 2000, {{1000, 0, false}, {10000, 0, false}, {60000, 0, false}}},
      {"no window", 1024, 0, {{1000, 0, false}, {10000, 0, false}}},
  };
  const TransferWatch::Clock::time_point start{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransferWatch watch(c.min_bytes_per_second, milliseconds(c.window_ms), start);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(testing::Message() << step.at_ms << " ms, " << step.received << " bytes");
      EXPECT_EQ(step.too_slow, watch.is_too_slow(start + milliseconds(step.at_ms), step.received));
    }
  }
}

TEST(TransferWatch, ManyReadingsWithinAWindowDoNotHideASilence) {
  // Readings every millisecond while 100 kB/s arrive for 3 s, then none
  // arrive: the verdict comes one window (and at most a sixteenth) later.
  TransferWatch watch(1024, milliseconds(2000), TransferWatch::Clock::time_point{});
  const TransferWatch::Clock::time_point start{};
  std::uint64_t received = 0;
  for (int at = 1; at <= 3000; ++at) {
    received += 100;
    ASSERT_FALSE(watch.is_too_slow(start + milliseconds(at), received)) << at;
  }
  int verdict_at = 0;
  for (int at = 3001; at <= 6000 && verdict_at == 0; ++at) {
    if (watch.is_too_slow(start + milliseconds(at), received)) verdict_at = at;
  }
  EXPECT_GE(verdict_at, 5000);
  EXPECT_LE(verdict_at, 5000 + 2000 / 16);
}

TEST(TransferWatch, TextNamesTheFloorAndTheWindow) {
  EXPECT_EQ("less than 1024 bytes per second over 60 s",
            too_slow_text(1024, std::chrono::seconds(60)));
}

TEST(TransferDeadline, IsTheConnectionTimeAndTheBoundAtTheMinimumAverage) {
  using std::chrono::seconds;
  struct Case {
    const char* name;
    std::uint64_t max_bytes;
    std::uint64_t min_average;
    seconds connect_timeout;
    std::optional<seconds> deadline;
  };
  constexpr std::uint64_t KIB = 1024;
  const Case cases[] = {
      {"the archive's bound", 1024 * 1024 * KIB, 64 * KIB, seconds(30), seconds(16384 + 30)},
      {"the manifest's bound", 10 * 1024 * KIB, 64 * KIB, seconds(30), seconds(160 + 30)},
      {"a part of a second rounds up", 64 * KIB + 1, 64 * KIB, seconds(30), seconds(2 + 30)},
      {"an empty body leaves the connection time", 0, 64 * KIB, seconds(30), seconds(30)},
      {"no minimum average, no deadline", 1024 * KIB, 0, seconds(30), std::nullopt},
      {"a bound too large for the clock", UINT64_MAX, 1, seconds(30), seconds::max()},
      {"just within the clock", static_cast<std::uint64_t>(seconds::max().count()) - 31, 1,
       seconds(30), seconds::max() - seconds(1)},
      {"just beyond it", static_cast<std::uint64_t>(seconds::max().count()) - 29, 1, seconds(30),
       seconds::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.deadline, transfer_deadline(c.max_bytes, c.min_average, c.connect_timeout));
  }
}

TEST(TransferDeadline, TextNamesTheDeadline) {
  EXPECT_EQ("not finished within 16414 s", deadline_text(std::chrono::seconds(16414)));
}

}  // namespace
}  // namespace tolvi
