/*
 * Checks UTF-8 validation and decoding, two classifiers of code points, and the hex form of bytes.
 * Each UTF-8 test walks a table and traces the row, so a failure names its case. The decoding test
 * also feeds each decoded sequence back into the validator, which ties the two functions to the
 * same idea of well-formed text.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tolvi {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The empty text counts as valid. The last three rows have plausible lead and continuation bytes
  // and fail for the value they would encode, so a check of the byte pattern alone would not pass
  // this table.
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"gr\xc3\xbc\xc3\x9f", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xff", false},
      {"\xc3", false},
      {"\xc0\xaf", false},          // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(c.valid, is_valid_utf8(c.text));
  }
}

TEST(Utf8, NextCodePointDecodesOnlyTheWellFormedSequenceAtTheStart) {
  struct Case {
    const char* name;
    std::string text;
    /// The code point and its length; length 0 for none.
    char32_t value;
    // Tells "no sequence" from a decoded NUL: both have value 0, but NUL has length 1.
    std::size_t length;
  };
  // In the row with two characters, \xc3\xbc gives 0x03 << 6 | 0x3C = 0xFC with length 2, and the
  // second pair is left alone. Overlong rows sit just below each form's lowest value: \xe0\x9f\xbf
  // would be 0x7FF, which fits in two bytes. Some literals are split before "a" because a hex
  // escape takes in every hex digit that follows it.
  const Case cases[] = {
      {"empty", "", 0, 0},
      {"ASCII letter", "ab", 'a', 1},
      {"NUL", std::string(1, '\0'), 0, 1},
      {"DEL", "\x7f", 0x7F, 1},
      {"lowest two-byte", "\xc2\x80", 0x80, 2},
      {"highest two-byte", "\xdf\xbf", 0x7FF, 2},
      {"only the first of two", "\xc3\xbc\xc3\x9f", 0xFC, 2},
      {"lowest three-byte", "\xe0\xa0\x80", 0x800, 3},
      {"below the surrogates", "\xed\x9f\xbf", 0xD7FF, 3},
      {"above the surrogates", "\xee\x80\x80", 0xE000, 3},
      {"highest three-byte", "\xef\xbf\xbf", 0xFFFF, 3},
      {"lowest four-byte", "\xf0\x90\x80\x80", 0x10000, 4},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"overlong two-byte NUL", "\xc0\x80", 0, 0},
      {"overlong two-byte DEL", "\xc1\xbf", 0, 0},
      {"overlong three-byte", "\xe0\x9f\xbf", 0, 0},
      {"overlong four-byte", "\xf0\x8f\xbf\xbf", 0, 0},
      {"first surrogate", "\xed\xa0\x80", 0, 0},
      {"last surrogate", "\xed\xbf\xbf", 0, 0},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
      {"highest four-byte form", "\xf7\xbf\xbf\xbf", 0, 0},
      {"five-byte form", "\xf8\x88\x80\x80\x80", 0, 0},
      {"byte FE", "\xfe", 0, 0},
      {"byte FF", "\xff", 0, 0},
      {"two-byte cut short", "\xc3", 0, 0},
      {"three-byte cut short", "\xe2\x82", 0, 0},
      {"four-byte cut short", "\xf0\x9f\x98", 0, 0},
      {"stray continuation 80",
       "\x80"
       "a",
       0, 0},
      {"stray continuation BF", "\xbf", 0, 0},
      {"ASCII in place of a continuation",
       "\xc3"
       "a",
       0, 0},
      {"lead in place of a continuation", "\xe2\xc3\xbc", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<CodePoint> decoded = next_code_point(c.text);
    // An ASSERT leaves the whole test on a mismatch, so the later rows do not run. Past it, an
    // empty result is known to be an expected one and the row is done.
    ASSERT_EQ(c.length != 0, decoded.has_value());
    if (!decoded) continue;
    EXPECT_EQ(static_cast<std::uint32_t>(c.value), static_cast<std::uint32_t>(decoded->value));
    EXPECT_EQ(c.length, decoded->length);
    // The whole text is valid exactly when every sequence in it is.
    EXPECT_TRUE(is_valid_utf8(c.text.substr(0, decoded->length)));
  }
}

TEST(Utf8, ControlCharactersAreC0DelAndC1) {
  struct Case {
    char32_t c;
    bool is_control;
  };
  // The rows stand on both sides of each edge: 0x1F and 0x20, 0x7E and 0x7F, 0x9F and 0xA0. 0xAD
  // and 0x2028 are false here and true in the next test, which keeps the two classes apart.
  const Case cases[] = {{0x00, true},  {0x0A, true},  {0x1F, true},    {0x20, false},
                        {0x7E, false}, {0x7F, true},  {0x80, true},    {0x9F, true},
                        {0xA0, false}, {0xAD, false}, {0x2028, false}, {0x10FFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(c.is_control, is_control_character(c.c));
  }
}

TEST(Utf8, FormatAndSeparatorCharactersAreCfZlAndZp) {
  struct Case {
    char32_t c;
    bool is_format_or_separator;
  };
  // Neighbouring ranges must not be merged: 0x2064 and 0x2066 are true while 0x2065 between them
  // is false, and 0xE0001 stands alone between two false neighbours.
  const Case cases[] = {
      // Each range's ends, and its neighbours outside.
      {0x00AC, false},
      {0x00AD, true},
      {0x00AE, false},
      {0x05FF, false},
      {0x0600, true},
      {0x0605, true},
      {0x0606, false},
      {0x061C, true},
      {0x06DD, true},
      {0x070F, true},
      {0x0890, true},
      {0x0891, true},
      {0x08E2, true},
      {0x180E, true},
      {0x200A, false},
      {0x200B, true},
      {0x200D, true},
      {0x200F, true},
      {0x2010, false},
      {0x2027, false},
      {0x2028, true},
      {0x2029, true},
      {0x202A, true},
      {0x202E, true},
      {0x202F, false},
      {0x205F, false},
      {0x2060, true},
      {0x2064, true},
      {0x2065, false},
      {0x2066, true},
      {0x2069, true},
      {0x206F, true},
      {0x2070, false},
      {0xFEFE, false},
      {0xFEFF, true},
      {0xFF00, false},
      {0xFFF8, false},
      {0xFFF9, true},
      {0xFFFB, true},
      {0xFFFC, false},
      {0x110BD, true},
      {0x110CD, true},
      {0x1342F, false},
      {0x13430, true},
      {0x1343F, true},
      {0x13440, false},
      {0x1BCA0, true},
      {0x1BCA3, true},
      {0x1D173, true},
      {0x1D17A, true},
      {0x1D17B, false},
      {0xE0000, false},
      {0xE0001, true},
      {0xE0002, false},
      {0xE0020, true},
      {0xE007F, true},
      {0xE0080, false},
      // Ordinary text, spaces of other kinds, and control characters (their
      // own category) are none of these.
      {U'a', false},
      {U' ', false},
      {0x00A0, false},
      {0x3000, false},
      {U'ä', false},
      {0x0A, false},
      {0x85, false},
      {0x10FFFF, false},
  };
  for (const Case& c : cases) {
    // Traces the code point as a decimal number, so a failure at 0x00AD shows 173.
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(c.is_format_or_separator, is_format_or_separator_character(c.c));
  }
}

TEST(HexLower, TwoDigitsPerByte) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  // The bytes 0x00 and 0x0f show that leading zeros are kept: four bytes give eight digits, with
  // the letters in lower case.
  EXPECT_EQ("000fa5ff", hex_lower(bytes));
}

}  // namespace
}  // namespace tolvi
