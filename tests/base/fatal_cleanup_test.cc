/*
 * Checks that cleanup steps run once and in order, first on a CleanupList of its own, then through
 * FatalCleanup objects, which register in one list for the whole process.
 */
#include "base/fatal_cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvi {
namespace {

TEST(CleanupList, RunsTheStepsStillKeptOnceInTheOrderTheyCame) {
  CleanupList list;
  std::vector<std::string> done;
  list.add([&] { done.push_back("socket"); });
  const std::uint64_t removed = list.add([&] { done.push_back("removed"); });
  list.add([&] { done.push_back("pictures"); });
  list.remove(removed);

  list.run_once();
  // Neither this late step nor a second run may add anything to `done`.
  list.add([&] { done.push_back("too late"); });
  list.run_once();
  EXPECT_EQ((std::vector<std::string>{"socket", "pictures"}), done);
}

TEST(FatalCleanup, KeepsItsStepInTheProcessListForAsLongAsItLives) {
  int runs = 0;
  {
    const FatalCleanup gone([&] { ++runs; });
  }
  FatalCleanup moved_from([&] { runs += 10; });
  // The step moves along with its owner: 10 means it ran once, 20 would mean twice, and an extra 1
  // that `gone` left its step behind.
  const FatalCleanup kept(std::move(moved_from));
  run_fatal_cleanups();
  EXPECT_EQ(10, runs);
}

}  // namespace
}  // namespace tolvi
