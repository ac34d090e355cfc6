// The manifest reader and the order of versions.
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace tolvi {
namespace {

// Both forms must give the same Manifest: members are found by name in an object and by position
// in an array.
TEST(ReadManifest, AcceptsBothFormsWithAnyMemberOrderAndOtherMembers) {
  struct Case {
    const char* body;
    Manifest expected;
  };
  const Manifest plain{"0.3.1", "https://dl.test/a.tar.gz", "ab12"};
  const Case cases[] = {
      {R"({"version":"0.3.1","url":"https://dl.test/a.tar.gz","sha256":"ab12"})", plain},
      {R"({"sha256":"ab12","url":"https://dl.test/a.tar.gz","version":"0.3.1"})", plain},
      {" \t\r\n{ \"version\" : \"0.3.1\" , \"url\":\"https://dl.test/a.tar.gz\",\n"
       "\"sha256\":\"ab12\" } \n\t ",
       plain},
      {R"({"notes":"fixes","version":"0.3.1","url":"https://dl.test/a.tar.gz","sha256":"ab12"})",
       plain},
      {R"({"version":"0.3.1","extra":{"a":[1,2,{"b":null}]},"url":"https://dl.test/a.tar.gz",)"
       R"("sha256":"ab12","size":-1.5e3,"ok":true,"notes":"x","notes":7})",
       plain},
      {R"(["0.3.1","https://dl.test/a.tar.gz","ab12"])", plain},
      {" [ \"0.3.1\" ,\"https://dl.test/a.tar.gz\", \"ab12\" ] ", plain},
      {R"({"version":"","url":"","sha256":""})", {"", "", ""}},
      {R"({"version":"0.4","url":"not even an address","sha256":"NOT HEX"})",
       {"0.4", "not even an address", "NOT HEX"}},
      // JSON escapes, a surrogate pair and raw UTF-8.
      {R"({"version":"1.0\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00","url":"h\u0000","sha256":"é€"})",
       {"1.0\"\\/\b\f\n\r\tA\xC3\xA9\xF0\x9F\x98\x80", std::string("h\0", 2),
        "\xC3\xA9\xE2\x82\xAC"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::optional<Manifest> read = read_manifest(c.body);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(c.expected, *read);
  }
}

TEST(ReadManifest, RefusesEveryOtherShape) {
  // In order: values that are not a manifest, missing members, members of the wrong type, repeated
  // or wrongly capitalized required names, arrays of the wrong shape, text after the document,
  // broken syntax, and bad string contents. The last group holds a lone surrogate, an unknown
  // escape, a raw tab, a byte that never occurs in UTF-8 and an overlong encoding of a slash. A
  // leading byte order mark is refused as well.
  const char* const cases[] = {
      "",
      " ",
      "null",
      "\"0.3.1\"",
      "42",
      "{}",
      "[]",
      R"({"version":"0.3.1","url":"u"})",
      R"({"version":"0.3.1","sha256":"s"})",
      R"({"url":"u","sha256":"s"})",
      R"({"version":1,"url":"u","sha256":"s"})",
      R"({"version":"0.3.1","url":null,"sha256":"s"})",
      R"({"version":"0.3.1","url":"u","sha256":{}})",
      R"({"version":"0.3.1","url":"u","sha256":["s"]})",
      R"({"version":"0.3.1","url":"u","sha256":true})",
      R"({"version":"0.3.1","version":"0.3.1","url":"u","sha256":"s"})",
      R"({"version":"0.3.1","url":"u","sha256":"s","url":"u"})",
      R"({"Version":"0.3.1","url":"u","sha256":"s"})",
      R"(["0.3.1","u"])",
      R"(["0.3.1","u","s","extra"])",
      R"(["0.3.1","u",1])",
      R"([["0.3.1","u","s"]])",
      R"({"version":"0.3.1","url":"u","sha256":"s"} x)",
      R"({"version":"0.3.1","url":"u","sha256":"s"}{})",
      R"({"version":"0.3.1","url":"u","sha256":"s"},)",
      R"({"version":"0.3.1","url":"u","sha256":"s",})",
      R"({'version':'0.3.1','url':'u','sha256':'s'})",
      R"({"version":"0.3.1","url":"u","sha256":"s")",
      R"({"version":"0.3.1","url":"u","sha256":"\ud800"})",
      R"({"version":"0.3.1","url":"u","sha256":"\x"})",
      "{\"version\":\"0.3.1\",\"url\":\"u\",\"sha256\":\"a\tb\"}",
      "{\"version\":\"0.3.1\",\"url\":\"u\",\"sha256\":\"\xFF\"}",
      "{\"version\":\"0.3.1\",\"url\":\"u\",\"sha256\":\"\xC0\xAF\"}",
      "\xEF\xBB\xBF{\"version\":\"0.3.1\",\"url\":\"u\",\"sha256\":\"s\"}",
  };
  for (const char* body : cases) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(read_manifest(body).has_value());
  }
  // The NUL is appended to a std::string because a C string literal would end at it. It counts as
  // text after the document, not as white space.
  std::string with_nul = R"({"version":"0.3.1","url":"u","sha256":"s"})";
  with_nul.push_back('\0');
  EXPECT_FALSE(read_manifest(with_nul).has_value());
}

// The two forms differ in strictness. In an object an unusable signature is dropped and the rest
// still reads; in an array a fourth element that is not a full-length signature string makes the
// whole body unreadable.
TEST(ReadManifest, TakesTheOptionalSignatureWithoutEverRefusingForIt) {
  struct Case {
    std::string body;
    std::optional<std::string> signature;  // nullopt: the body does not read
  };
  // 64 bytes take 88 base64 characters: 84 for the first 63 bytes, then two characters and "=="
  // for the last one. The array cases below use this: 88 characters read, while 86 (padding
  // missing) and 84 (first four cut off) do not.
  const std::string sig(86, 'A');
  const std::string signature = sig + "==";  // base64 of 64 zero bytes
  const std::string members = R"("version":"0.3.1","url":"u","sha256":"s")";
  // An absent signature, an empty one and a dropped one all come out as the empty string, so
  // callers cannot tell them apart. Contrast the repeated signature here with a repeated version
  // or url, which refuses the document.
  const Case cases[] = {
      {"{" + members + "}", ""},
      {"{" + members + R"(,"signature":")" + signature + "\"}", signature},
      {R"({"signature":")" + signature + "\"," + members + "}", signature},
      // Read as written: whether it verifies is decided later.
      {"{" + members + R"(,"signature":"not base64"})", "not base64"},
      {"{" + members + R"(,"signature":""})", ""},
      // Not a string, or written twice: no signature, the manifest still reads.
      {"{" + members + R"(,"signature":7})", ""},
      {"{" + members + R"(,"signature":null})", ""},
      {"{" + members + R"(,"signature":")" + signature + R"(","signature":")" + signature + "\"}",
       ""},
      {R"(["0.3.1","u","s"])", ""},
      {R"(["0.3.1","u","s",")" + signature + "\"]", signature},
      {R"(["0.3.1","u","s",")" + sig + "\"]", std::nullopt},
      {R"(["0.3.1","u","s",")" + signature.substr(4) + "\"]", std::nullopt},
      {R"(["0.3.1","u","s",""])", std::nullopt},
      {R"(["0.3.1","u","s",7])", std::nullopt},
      {R"(["0.3.1","u",")" + signature + R"(","s"])", std::nullopt},
      {R"(["0.3.1","u","s",")" + signature + R"(",")" + signature + "\"]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::optional<Manifest> read = read_manifest(c.body);
    // Compares only whether the body reads; the cases expected to fail have nothing further to
    // compare.
    ASSERT_EQ(c.signature.has_value(), read.has_value());
    if (!read) continue;
    EXPECT_EQ((Manifest{"0.3.1", "u", "s", *c.signature}), *read);
  }
}

TEST(ReadManifest, ReadsUpToTenMebibytesAndNoMore) {
  const std::string document = R"({"version":"0.3.1","url":"u","sha256":"s"})";
  std::string at_limit = document;
  // Trailing spaces are valid after the document, so the padding changes nothing but the size, and
  // one more space is refused for its length alone.
  at_limit.resize(MAX_MANIFEST_BYTES, ' ');
  EXPECT_EQ(10485760u, at_limit.size());
  EXPECT_TRUE(read_manifest(at_limit).has_value());
  EXPECT_FALSE(read_manifest(at_limit + " ").has_value());

  // The limit holds for the whole body, also when the excess is in a member
  // that would otherwise be ignored.
  std::string big_member = R"({"version":"0.3.1","url":"u","sha256":"s","notes":")";
  // The 2 leaves room for the closing quote and brace, which bring the body to exactly the limit.
  big_member.append(MAX_MANIFEST_BYTES - big_member.size() - 2, 'n');
  big_member += "\"}";
  EXPECT_EQ(MAX_MANIFEST_BYTES, big_member.size());
  EXPECT_TRUE(read_manifest(big_member).has_value());
  // Inserts before the closing quote, so the document stays well formed and is just one byte too
  // long.
  big_member.insert(big_member.size() - 2, "n");
  EXPECT_FALSE(read_manifest(big_member).has_value());
}

// The outer object counts as a level too: 126 arrays inside it make 127 levels and read, while 127
// arrays make 128 and are refused.
TEST(ReadManifest, RefusesNestingBeyondTheReadersDepth) {
  const auto nested = [](int depth) {
    std::string notes(static_cast<std::size_t>(depth), '[');
    notes.append(static_cast<std::size_t>(depth), ']');
    return R"({"version":"0.3.1","url":"u","sha256":"s","notes":)" + notes + "}";
  };
  EXPECT_TRUE(read_manifest(nested(126)).has_value());
  EXPECT_FALSE(read_manifest(nested(127)).has_value());
  // These brackets are never closed, so the body is malformed anyway; the point is that the reader
  // returns false on very deep input instead of exhausting the stack.
  EXPECT_FALSE(read_manifest(std::string(100000, '[')).has_value());
}

// A key holds one unsigned 64-bit number per part. Leading zeros vanish, so "007.08" gives {7, 8}
// and a long run of zeros before a 1 does not overflow, but trailing parts are kept: "0.3" and
// "0.3.0" are different keys. The largest value, 18446744073709551615, reads; one more is refused
// rather than wrapped. Signs, spaces, empty parts and digits outside ASCII are refused too.
TEST(ParseVersion, ReadsDottedNumbersAndNothingElse) {
  struct Case {
    std::string text;
    std::optional<VersionKey> key;
  };
  const Case cases[] = {
      {"0.3.0", VersionKey{0, 3, 0}},
      {"0.3", VersionKey{0, 3}},
      {"0.10.0", VersionKey{0, 10, 0}},
      {"7", VersionKey{7}},
      {"007.08", VersionKey{7, 8}},
      {"18446744073709551615", VersionKey{18446744073709551615u}},
      {"000000000000000000000000000000000000001", VersionKey{1}},
      // Pre-release and build suffixes would not order: outside the grammar.
      {"1.0.0-beta.2", std::nullopt},
      {"0.4.0-rc1", std::nullopt},
      {"2.0.0-rc1", std::nullopt},
      {"1.2.3~rc1", std::nullopt},
      {"1.2.3+b1", std::nullopt},
      {"release-1.0", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1..2", std::nullopt},
      {".1", std::nullopt},
      {"1.", std::nullopt},
      {"0.4.0 ", std::nullopt},
      {" 1", std::nullopt},
      {"+1.0", std::nullopt},
      {"-1.0", std::nullopt},
      {"18446744073709551616.0", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xD9\xA3", std::nullopt},
      {"1,2", std::nullopt},
      {"1.2\n", std::nullopt},
      {std::string("1\0.2", 4), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.key, parse_version(c.text));
  }
}

// The release scripts check versions against the same list of cases
// (tests/release/version_grammar_test.sh), so that every version they
// publish is one the checker orders.
TEST(ParseVersion, AgreesWithTheReleaseScriptsCases) {
  std::ifstream cases(TOLVI_VERSION_GRAMMAR_CASES);
  ASSERT_TRUE(cases.is_open()) << TOLVI_VERSION_GRAMMAR_CASES;
  std::string line;
  int read = 0;
  while (std::getline(cases, line)) {
    if (line.empty() || line.starts_with('#')) continue;
    // Each case is a verdict, a tab and the version, such as "valid", tab, "0.3.1". Only the first
    // tab splits, so spaces or further tabs stay part of the version under test.
    const std::size_t tab = line.find('\t');
    ASSERT_NE(std::string::npos, tab) << line;
    const std::string verdict = line.substr(0, tab);
    const std::string version = line.substr(tab + 1);
    // Without this check a misspelled verdict would silently count as "invalid".
    ASSERT_TRUE(verdict == "valid" || verdict == "invalid") << line;
    EXPECT_EQ(verdict == "valid", parse_version(version).has_value()) << version;
    ++read;
  }
  // A list with no cases would otherwise pass without testing anything.
  EXPECT_GT(read, 0);
}

TEST(IsNewer, OrdersKeysNumericallyWithLongerKeysAfterTheirBeginning) {
  struct Case {
    std::string candidate;
    bool is_newer_than_current;
  };
  // All are compared with 0.3.0, and the first differing part decides: 0.10.0 is newer because 10
  // exceeds 3 as a number, though it sorts earlier as text, and 0.2.99999 is older whatever its
  // last part. If one key is the beginning of the other, the longer is newer, even when the extra
  // parts are zero.
  const Case cases[] = {
      {"0.3.1", true},     {"0.4", true},       {"0.10.0", true},
      {"0.3.0", false},    {"0.3", false},      {"0.3.0.0", true},
      {"0.3.0.1", true},   {"0.2.9", false},    {"0.2.99999", false},
      {"00.03.00", false}, {"0.3.0.0.0", true}, {"18446744073709551615.0", true},
  };
  const VersionKey current = *parse_version("0.3.0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidate);
    const std::optional<VersionKey> candidate = parse_version(c.candidate);
    ASSERT_TRUE(candidate.has_value());
    EXPECT_EQ(c.is_newer_than_current, is_newer(*candidate, current));
  }
  // Checks the prefix rule in both directions, and that equal keys are not newer, so an installed
  // version is never offered to itself.
  EXPECT_FALSE(is_newer({0, 3}, {0, 3, 0}));
  EXPECT_TRUE(is_newer({0, 3, 0}, {0, 3}));
  EXPECT_FALSE(is_newer({7}, {7}));
  // Neighbours at the top of the range; compared as doubles they would round to the same value.
  EXPECT_TRUE(is_newer({18446744073709551615u}, {18446744073709551614u}));
}

}  // namespace
}  // namespace tolvi
