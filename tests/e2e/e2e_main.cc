#include <gtest/gtest.h>
#include <sys/prctl.h>

#include "harness.h"

int main(int argc, char** argv) {
  // tolvi's WebKit processes outlive it for a moment; as a subreaper this
  // process inherits them, can reap them and so knows when none is left.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::testing::InitGoogleTest(&argc, argv);
  e2e::register_xvfb_environment();
  return RUN_ALL_TESTS();
}
