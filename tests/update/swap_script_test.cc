// The script that swaps the installed shell for the new one, and its command line.
#include "update/swap_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvi {
namespace {

TEST(SwapScript, IsExactlyTheFiveLines) {
  const std::string expected =
      "\n"
      "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done\n"
      "sh \"$3/install.sh\" >/dev/null 2>&1\n"
      "nohup \"$2/bin/tolvi\" >/dev/null 2>&1 &\n"
      "rm -rf \"$4\"\n";
  EXPECT_EQ(expected, SWAP_SCRIPT);
  EXPECT_EQ(138u, SWAP_SCRIPT.size());
  EXPECT_EQ('\n', SWAP_SCRIPT.front());
  EXPECT_EQ(std::string_view::npos, SWAP_SCRIPT.find("#!"));
}

TEST(SwapScript, CommandLineIsScriptPidPrefixRootWorkDirectory) {
  const std::vector<std::string> expected = {"sh",
                                             "/tmp/tolvi-update-0.3.1/swap.sh",
                                             "4242",
                                             "/home/u/.local",
                                             "/tmp/tolvi-update-0.3.1/Tolvi",
                                             "/tmp/tolvi-update-0.3.1"};
  EXPECT_EQ(expected, swap_command("/tmp/tolvi-update-0.3.1", 4242, "/home/u/.local"));
}

}  // namespace
}  // namespace tolvi
