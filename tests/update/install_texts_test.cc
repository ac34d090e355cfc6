// The texts of failed installs.
#include "update/install_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvi {
namespace {

TEST(InstallTexts, ChecksumAndTarFailureTexts) {
  EXPECT_EQ("checksum 9f0a instead of 3cd2", checksum_mismatch("9f0a", "3cd2"));
  EXPECT_EQ("checksum e3b0 instead of ", checksum_mismatch("e3b0", ""));
  const std::vector<std::string> tar = {"tar", "-xzf", "/tmp/tolvi-update-0.3.1/archive", "-C",
                                        "/tmp/tolvi-update-0.3.1"};
  EXPECT_EQ(
      R"("tar" "-xzf" "/tmp/tolvi-update-0.3.1/archive" "-C" "/tmp/tolvi-update-0.3.1" failed)",
      command_failed(tar));
  const std::vector<std::string> odd = {"tar", "a \"b\" \\c", "/tmp/x\ny\x7f\x01"};
  EXPECT_EQ(R"("tar" "a \"b\" \\c" "/tmp/x\x0ay\x7f\x01" failed)", command_failed(odd));
}

TEST(InstallTexts, ArchiveTooLargeNamesTheBound) {
  EXPECT_EQ("archive larger than 1073741824 bytes", archive_too_large(1073741824));
  EXPECT_EQ("archive larger than 0 bytes", archive_too_large(0));
}

}  // namespace
}  // namespace tolvi
