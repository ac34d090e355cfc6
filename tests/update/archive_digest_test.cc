// Whether a computed archive digest matches the manifest's.
#include "update/archive_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvi {
namespace {

// The SHA-256 of empty input, used here as a sample of a well-formed digest.
const std::string EMPTY_SHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Shifts only the letters a to f and leaves digits alone, so the result is the same number in
// upper case.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

TEST(ArchiveDigest, OnlyAWellFormedComputedDigestCanMatch) {
  struct Case {
    const char* name;
    std::string computed;
    std::string expected;
    bool is_match;
    std::string failure;  // the text when it does not match
  };
  // Well formed but different, so the comparison itself has to reject it.
  const std::string other = std::string(63, '0') + "1";
  // The rows with the same malformed text on both sides would match under a plain string
  // comparison. They fail because the computed digest's form is checked first, and then the text
  // is DIGEST_NOT_COMPUTED whatever was expected. A malformed expected digest gets no such text:
  // it simply differs and is quoted as it stands. The NUL row is 64 bytes long, since the added
  // character counts towards the length.
  const Case cases[] = {
      {"equal digests", EMPTY_SHA256, EMPTY_SHA256, true, ""},
      {"different digests", EMPTY_SHA256, other, false,
       "checksum " + EMPTY_SHA256 + " instead of " + other},
      {"empty expected", EMPTY_SHA256, "", false, "checksum " + EMPTY_SHA256 + " instead of "},
      {"empty vs empty", "", "", false, std::string(DIGEST_NOT_COMPUTED)},
      {"empty computed", "", EMPTY_SHA256, false, std::string(DIGEST_NOT_COMPUTED)},
      {"upper-case computed equal to expected", upper(EMPTY_SHA256), upper(EMPTY_SHA256), false,
       std::string(DIGEST_NOT_COMPUTED)},
      {"upper-case expected", EMPTY_SHA256, upper(EMPTY_SHA256), false,
       "checksum " + EMPTY_SHA256 + " instead of " + upper(EMPTY_SHA256)},
      {"63 digits on both sides", EMPTY_SHA256.substr(1), EMPTY_SHA256.substr(1), false,
       std::string(DIGEST_NOT_COMPUTED)},
      {"65 digits on both sides", EMPTY_SHA256 + "0", EMPTY_SHA256 + "0", false,
       std::string(DIGEST_NOT_COMPUTED)},
      {"non-hex letter on both sides", std::string(63, 'a') + "g", std::string(63, 'a') + "g",
       false, std::string(DIGEST_NOT_COMPUTED)},
      {"NUL on both sides", std::string(63, 'a') + '\0', std::string(63, 'a') + '\0', false,
       std::string(DIGEST_NOT_COMPUTED)},
      {"blank on both sides", std::string(64, ' '), std::string(64, ' '), false,
       std::string(DIGEST_NOT_COMPUTED)},
      {"all zeros equal", std::string(64, '0'), std::string(64, '0'), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.is_match, is_digest_match(c.computed, c.expected));
    // The failure text is defined only for a pair that does not match.
    if (!c.is_match) {
      EXPECT_EQ(c.failure, digest_mismatch(c.computed, c.expected));
    }
  }
}

TEST(ArchiveDigest, WellFormedIsSixtyFourLowerCaseHexDigits) {
  // The last four rows try the neighbours of the allowed ranges in ASCII: "/" and ":" enclose the
  // digits, "`" and "g" enclose a to f. A range check that is off by one at either end lets one of
  // them through.
  const struct {
    std::string digest;
    bool is_well_formed;
  } cases[] = {
      {EMPTY_SHA256, true},
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
      {"", false},
      {upper(EMPTY_SHA256), false},
      {EMPTY_SHA256.substr(0, 63), false},
      {EMPTY_SHA256 + "e", false},
      {std::string(63, 'f') + "/", false},
      {std::string(63, 'f') + ":", false},
      {std::string(63, 'f') + "`", false},
      {std::string(63, 'f') + "g", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digest);
    EXPECT_EQ(c.is_well_formed, is_sha256_hex(c.digest));
  }
}

}  // namespace
}  // namespace tolvi
