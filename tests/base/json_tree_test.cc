/*
 * Feeds JSON texts to parse_json and compares the tree it builds, written out as one line, or the
 * word "refused". Most tests fill a table of Case rows and pass it to check, which goes through
 * parsed and shape with the default nesting limit. The nesting test calls parsed directly because
 * its rows bring their own limits. The rows cover order and duplicates of members, the form of
 * numbers, escapes, UTF-8, text around the value and depth.
 */
#include "base/json_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvi {
namespace {

using namespace std::string_literals;

/// A parsed value written out with its kind: u7 (unsigned), neg, frac,
/// "text", [a,b], {name:value}; what the readers on top see of it.
std::string shape(const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::Null:
      return "null";
    case JsonValue::Kind::Boolean:
      return value.boolean ? "true" : "false";
    case JsonValue::Kind::Unsigned:
      return "u" + std::to_string(value.number);
    case JsonValue::Kind::Negative:
      // The number itself is left out for negatives and fractions, so these tests check only how
      // such a number is classed.
      return "neg";
    case JsonValue::Kind::Fraction:
      return "frac";
    case JsonValue::Kind::String:
      return "\"" + value.string + "\"";
    case JsonValue::Kind::Array: {
      std::string text = "[";
      for (const JsonValue& item : value.items) {
        // The opening bracket is already one character, so a size above 1 means that an item came
        // before and a comma is due.
        if (text.size() > 1) text += ",";
        text += shape(item);
      }
      return text + "]";
    }
    case JsonValue::Kind::Object: {
      std::string text = "{";
      for (const JsonMember& member : value.members) {
        if (text.size() > 1) text += ",";
        // Names are written without quotes, so an empty name leaves nothing before the colon:
        // {"":[]} becomes {:[]}.
        text += member.name + ":" + shape(member.value);
      }
      return text + "}";
    }
  }
  // Reached only by a kind that the switch does not name; it then shows up as a mismatch.
  return "?";
}

/// The shape of what parse_json made of `text`, or "refused".
std::string parsed(const std::string& text, int max_depth = MAX_JSON_NESTING) {
  const std::optional<JsonValue> value = parse_json(text, max_depth);
  return value ? shape(*value) : "refused";
}

/// `depth` arrays, one inside the other, around nothing.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Shared by the tests that use the default limit.
struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

/// Parses each case's text with the strict readers' limit.
template <std::size_t N>
void check(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, parsed(c.text)) << testing::PrintToString(c.text);
  }
}

TEST(ParseJson, KeepsMembersInWrittenOrderWithTheirDuplicates) {
  // Both members named a must survive, in order; a parser that kept the last one would hide the
  // duplicate from the readers on top.
  const Case cases[] = {
      {"literals", R"([true,false,null])", "[true,false,null]"},
      {"written order", R"({"b":1,"a":2})", "{b:u1,a:u2}"},
      {"duplicate names kept", R"({"a":1,"a":"x"})", "{a:u1,a:\"x\"}"},
      {"empty name", R"({"":[]})", "{:[]}"},
      {"nested", R"({"a":{"b":[{}]}})", "{a:{b:[{}]}}"},
      {"capitalised literal", "True", "refused"},
      {"single quotes", "['a']", "refused"},
      {"trailing comma in an array", "[1,]", "refused"},
      {"trailing comma in an object", R"({"a":1,})", "refused"},
      {"name without quotes", "{a:1}", "refused"},
      {"unclosed", "[1", "refused"},
  };
  check(cases);
}

TEST(ParseJson, TellsHowANumberWasWritten) {
  // The class follows the spelling and not the value: 1.0 and 1e2 are whole numbers but count as
  // fractions. 18446744073709551615 is 2^64 - 1, the most 64 bits hold, and one more turns into a
  // fraction instead of wrapping to 0. -0 counts as unsigned zero.
  const Case cases[] = {
      {"zero", "0", "u0"},
      {"negative zero", "-0", "u0"},
      {"whole", "42", "u42"},
      {"largest unsigned", "18446744073709551615", "u18446744073709551615"},
      {"one past the largest", "18446744073709551616", "frac"},
      {"negative", "-1", "neg"},
      {"fraction", "1.0", "frac"},
      {"exponent", "1e2", "frac"},
      {"negative exponent", "-5E-1", "frac"},
      {"leading zero", "01", "refused"},
      {"plus sign", "+1", "refused"},
      {"no digit before the point", ".5", "refused"},
      {"no digit after the point", "1.", "refused"},
      {"no digit in the exponent", "1e", "refused"},
      {"minus alone", "-", "refused"},
      {"NaN", "NaN", "refused"},
      {"Infinity", "Infinity", "refused"},
      {"hexadecimal", "0x10", "refused"},
  };
  check(cases);
}

TEST(ParseJson, DecodesEscapesAndRefusesRawControls) {
  // Raw bytes below 0x20 are refused inside a string, though their escapes are accepted; 0x7f is
  // no control in JSON's sense and stays. The expected text with a NUL needs the s suffix, as a
  // plain literal would end at the NUL when made into a std::string.
  const Case cases[] = {
      {"short escapes", R"("\"\\\/\b\f\n\r\t")", "\"\"\\/\b\f\n\r\t\""},
      {"ASCII by number", R"("\u0041")", "\"A\""},
      {"two bytes by number", R"("\u00e9")", "\"\xc3\xa9\""},
      {"three bytes by number", R"("\u20AC")", "\"\xe2\x82\xac\""},
      {"NUL by number", R"("a\u0000b")", "\"a\0b\""s},
      {"unknown escape", R"("\x41")", "refused"},
      {"short number", R"("\u004")", "refused"},
      {"number not hexadecimal", R"("\u00g1")", "refused"},
      {"raw line feed", "\"a\nb\"", "refused"},
      {"raw tab", "\"a\tb\"", "refused"},
      {"raw unit separator", "\"a\x1f\"", "refused"},
      {"raw DEL kept", "\"a\x7f\"", "\"a\x7f\""},
      {"raw UTF-8 kept", "\"gr\xc3\xbc\xc3\x9f\"", "\"gr\xc3\xbc\xc3\x9f\""},
  };
  check(cases);
}

TEST(ParseJson, AcceptsOnlyWellFormedUtf8AndPairedSurrogates) {
  // A pair joins into one character: d83d gives 0x3d and de00 gives 0x200, so 0x10000 + (0x3d <<
  // 10) + 0x200 is U+1F600, four bytes in UTF-8. Half a pair has no UTF-8 form, so it is refused,
  // whether written as an escape or as raw bytes.
  const Case cases[] = {
      {"pair", R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
      {"highest pair", R"("\udbff\udfff")", "\"\xf4\x8f\xbf\xbf\""},
      {"lone high", R"("\ud83d")", "refused"},
      {"lone high then text", R"("\ud83dx")", "refused"},
      {"high then not a low", R"("\ud83d\u0041")", "refused"},
      {"lone low", R"("\ude00")", "refused"},
      {"low then high", R"("\ude00\ud83d")", "refused"},
      {"raw surrogate", "\"\xed\xa0\x80\"", "refused"},
      {"overlong", "\"\xc0\xaf\"", "refused"},
      {"past U+10FFFF", "\"\xf4\x90\x80\x80\"", "refused"},
      {"cut short", "\"\xe2\x82\"", "refused"},
      {"stray continuation", "\"\x80\"", "refused"},
      {"byte FF", "\"\xff\"", "refused"},
      {"invalid in a name", "{\"\xff\":1}", "refused"},
  };
  check(cases);
}

TEST(ParseJson, TakesExactlyOneValueWithOnlyWhitespaceAround) {
  // Without the s suffix the text of "NUL after" would be cut to {} and accepted. Only blank, tab,
  // line feed and carriage return may surround the value, so a vertical tab, a no-break space and
  // a byte order mark are refused.
  const Case cases[] = {
      {"whitespace around", " \t\r\n[] \t\r\n", "[]"},
      {"empty", "", "refused"},
      {"whitespace only", " ", "refused"},
      {"second value", "1 2", "refused"},
      {"text after", "{} x", "refused"},
      {"second object", "{}{}", "refused"},
      {"NUL after", "{}\0"s, "refused"},
      {"NUL inside", "[1,\0 2]"s, "refused"},
      {"byte order mark", "\xef\xbb\xbf{}", "refused"},
      {"comment", "/* c */ {}", "refused"},
      {"line comment after", "{} // c", "refused"},
      {"non-JSON whitespace", "\v{}", "refused"},
      {"no-break space", "{}\xc2\xa0", "refused"},
  };
  check(cases);
}

TEST(ParseJson, RefusesNestingDeeperThanTheLimit) {
  // Has a limit of its own, which check cannot pass on.
  struct DepthCase {
    const char* name;
    std::string text;
    int max_depth;
    std::string expected;
  };
  // Depth counts the arrays and objects open at once, an empty one included; a scalar adds none.
  // In [[],[],[]] each inner array closes before the next opens, so the depth stays at 2.
  const DepthCase cases[] = {
      {"scalar at depth 0", "1", 0, "u1"},
      {"array at depth 0", "[]", 0, "refused"},
      {"two levels within 2", "[[1]]", 2, "[[u1]]"},
      {"three levels over 2", "[[[1]]]", 2, "refused"},
      {"objects count too", R"({"a":{"b":{}}})", 2, "refused"},
      {"mixed within 3", R"({"a":[{}]})", 3, "{a:[{}]}"},
      {"siblings do not add up", "[[],[],[]]", 2, "[[],[],[]]"},
  };
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, parsed(c.text, c.max_depth));
  }
  // At the strict readers' limit and one past it; a very deep document is
  // refused before it is built.
  EXPECT_NE("refused", parsed(nested(MAX_JSON_NESTING)));
  EXPECT_EQ("refused", parsed(nested(MAX_JSON_NESTING + 1)));
  // Far past the limit, so a parser that went down first and counted later could run out of stack
  // here.
  EXPECT_EQ("refused", parsed(nested(100000)));
}

}  // namespace
}  // namespace tolvi
