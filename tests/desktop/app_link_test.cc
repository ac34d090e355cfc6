/*
 * Checks how check_link sorts a text: a link, too long, not UTF-8 or of another scheme. The limit
 * counts bytes, not characters, which the two links of exactly MAX_LINK_BYTES show.
 */
#include "desktop/app_link.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvi {
namespace {

TEST(CheckLink, BoundsTheLinkAndWantsUtf8AndTheScheme) {
  // Links of exactly the bound, made of one- to four-byte characters.
  const std::string prefix = "tolvi://";
  const std::string ascii = prefix + std::string(MAX_LINK_BYTES - prefix.size(), 'a');
  std::string four_bytes = prefix;
  while (four_bytes.size() + 4 <= MAX_LINK_BYTES) four_bytes += "\xf0\x9f\x98\x80";
  // The loop stops with up to three bytes free; these are filled so the link meets the bound
  // exactly.
  four_bytes += std::string(MAX_LINK_BYTES - four_bytes.size(), 'b');
  struct Case {
    const char* name;
    std::string text;
    LinkCheck check;
  };
  // Rows with two faults fix the order: length comes before UTF-8, and UTF-8 before the scheme, as
  // "tolvi:\xc0\xaf/" lacks "://" yet gives NotUtf8.
  const Case cases[] = {
      {"at the bound", ascii, LinkCheck::IsLink},
      {"at the bound with four-byte characters", four_bytes, LinkCheck::IsLink},
      {"one byte past the bound", ascii + "a", LinkCheck::TooLong},
      {"past the bound and not UTF-8", ascii + "\xff", LinkCheck::TooLong},
      {"a lone continuation byte", "tolvi://\x80", LinkCheck::NotUtf8},
      {"an overlong slash", "tolvi:\xc0\xaf/", LinkCheck::NotUtf8},
      {"a surrogate", "tolvi://\xed\xa0\x80", LinkCheck::NotUtf8},
      {"a NUL inside", std::string("tolvi://a\0b", 11), LinkCheck::IsLink},
      {"mixed case scheme", "ToLvI://x", LinkCheck::IsLink},
      {"another scheme", "mailto:x@y", LinkCheck::OtherScheme},
      {"the scheme alone", "tolvi", LinkCheck::OtherScheme},
      {"one slash", "tolvi:/x", LinkCheck::OtherScheme},
      {"empty", "", LinkCheck::OtherScheme},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.check, check_link(c.text));
  }
}

}  // namespace
}  // namespace tolvi
