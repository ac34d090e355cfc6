#include <gtest/gtest.h>
#include <sys/prctl.h>

int main(int argc, char** argv) {
  // The swap script and what it starts run in sessions of their own and
  // outlive the probe; as a subreaper this process inherits them, can reap
  // them and so knows when none is left.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
