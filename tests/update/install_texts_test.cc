// The texts of failed installs.
#include "update/install_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvi {
namespace {

TEST(InstallTexts, ChecksumAndTarFailureTexts) {
  EXPECT_EQ("checksum 9f0a instead of 3cd2", checksum_mismatch("9f0a", "3cd2"));
  // An empty expected digest leaves the text ending in a space.
  EXPECT_EQ("checksum e3b0 instead of ", checksum_mismatch("e3b0", ""));
  // Each word is quoted separately, so the boundaries between arguments stay visible in the
  // message.
  const std::vector<std::string> tar = {"tar", "-xzf", "/tmp/tolvi-update-0.3.1/archive", "-C",
                                        "/tmp/tolvi-update-0.3.1"};
  EXPECT_EQ(
      R"("tar" "-xzf" "/tmp/tolvi-update-0.3.1/archive" "-C" "/tmp/tolvi-update-0.3.1" failed)",
      command_failed(tar));
  // Quotes and backslashes get a backslash, control bytes a two-digit hex escape. The line feed in
  // the last word becomes \x0a, which keeps the message on one line.
  const std::vector<std::string> odd = {"tar", "a \"b\" \\c", "/tmp/x\ny\x7f\x01"};
  EXPECT_EQ(R"("tar" "a \"b\" \\c" "/tmp/x\x0ay\x7f\x01" failed)", command_failed(odd));
}

TEST(InstallTexts, ArchiveTooLargeNamesTheBound) {
  // 1073741824 is 1024 * 1024 * 1024, printed in full without a unit.
  EXPECT_EQ("archive larger than 1073741824 bytes", archive_too_large(1073741824));
  EXPECT_EQ("archive larger than 0 bytes", archive_too_large(0));
}

TEST(InstallTexts, FailureLineKeepsToOneHarmlessLine) {
  struct Case {
    const char* name;
    std::string reason;
    std::string line;
  };
  // A line feed becomes a space, even at the end, while other control characters become visible
  // escapes. In UTF-8 the C1 controls are c2 80 to c2 9f, so c2 a0 is the first character after
  // them and is kept. Backslashes are left alone, so text already escaped by command_failed is not
  // escaped twice. The NUL row passes its length because the string would otherwise end at the
  // NUL, and some literals are split so that a hex escape does not take in the following digit or
  // letter.
  const Case cases[] = {
      {"plain text", "HTTP status 404 for https://example.test/a",
       "update: HTTP status 404 for https://example.test/a"},
      {"line feed", "first\nsecond\n", "update: first second "},
      {"escape sequence from a manifest's address",
       "HTTP status 404 for https://example.test/\x1b[2J\x1b]0;owned\x07",
       R"(update: HTTP status 404 for https://example.test/\x1b[2J\x1b]0;owned\x07)"},
      {"carriage return", "ok\rfake", R"(update: ok\x0dfake)"},
      {"tab", "a\tb", R"(update: a\x09b)"},
      {"nul", std::string("a\0b", 3), R"(update: a\x00b)"},
      {"delete", "a\x7f", R"(update: a\x7f)"},
      {"C1 control sequence introducer",
       "a\xc2\x9b"
       "2J",
       R"(update: a\u009b2J)"},
      {"first and last C1 controls", "\xc2\x80\xc2\x9f", R"(update: \u0080\u009f)"},
      {"no-break space after the C1 range",
       "a\xc2\xa0"
       "b",
       "update: a\xc2\xa0"
       "b"},
      {"plain UTF-8", "f\xc3\xbcr \xe2\x82\xac \xf0\x9f\x93\xa6",
       "update: f\xc3\xbcr \xe2\x82\xac \xf0\x9f\x93\xa6"},
      {"bytes outside UTF-8", "a\x9b\xff\xc3", R"(update: a\x9b\xff\xc3)"},
      {"escaped command words unchanged", R"("tar" "/tmp/x\x0ay" failed)",
       R"(update: "tar" "/tmp/x\x0ay" failed)"},
      {"empty", "", "update: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line, failure_line(c.reason));
  }
}

}  // namespace
}  // namespace tolvi
