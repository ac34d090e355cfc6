// The updater's pure decisions: the manifest reader, version order, the
// manifest address, proxy choice, paths and the texts of failed installs.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/product.h"
#include "base/text.h"
#include "update/install_texts.h"
#include "update/manifest.h"
#include "update/proxy.h"
#include "update/swap_script.h"
#include "update/update_offer.h"
#include "update/update_paths.h"

namespace tolvi {
namespace {

// The lookup owns its copy of the map, so it can outlive the argument. A missing name gives
// nullopt and a name set to "" gives an empty string, a difference the manifest address cases rely
// on.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ReadManifest, AcceptsBothFormsWithAnyMemberOrderAndOtherMembers) {
  struct Case {
    const char* body;
    Manifest expected;
  };
  const Manifest plain{"0.3.1", "https://dl.test/a.tar.gz", "ab12"};
  // The three strings are taken as they stand: empty values, a digest that is not hex and a url
  // that is no address all pass. Members with other names may have any type, nest, and even
  // repeat, as notes does here.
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
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(c.expected, *read);
  }
}

TEST(ReadManifest, RefusesEveryOtherShape) {
  // The three names are required, case-sensitive and string-valued, and may not repeat even with
  // an equal value. The array form takes exactly three strings. The rest is strict JSON in UTF-8:
  // a lone surrogate, a raw tab inside a string, an overlong byte sequence, anything but
  // whitespace after the end and a leading byte order mark are refused.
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
  // An entry in the table above would end at its first NUL, so this body is built as a
  // std::string. The reader has to look at the full length and refuse the NUL, which is not JSON
  // whitespace.
  std::string with_nul = R"({"version":"0.3.1","url":"u","sha256":"s"})";
  with_nul.push_back('\0');
  EXPECT_FALSE(read_manifest(with_nul).has_value());
}

TEST(ReadManifest, ReadsUpToTenMebibytesAndNoMore) {
  const std::string document = R"({"version":"0.3.1","url":"u","sha256":"s"})";
  std::string at_limit = document;
  at_limit.resize(MAX_MANIFEST_BYTES, ' ');
  EXPECT_EQ(10485760u, at_limit.size());
  EXPECT_TRUE(read_manifest(at_limit).has_value());
  EXPECT_FALSE(read_manifest(at_limit + " ").has_value());

  // The limit holds for the whole body, also when the excess is in a member
  // that would otherwise be ignored.
  std::string big_member = R"({"version":"0.3.1","url":"u","sha256":"s","notes":")";
  // Fills up to the limit less 2, the room for the closing quote and brace added next, so the
  // total is exactly the limit. The later insert goes in before those two characters, which keeps
  // the JSON valid and leaves the length as the only reason to refuse it.
  big_member.append(MAX_MANIFEST_BYTES - big_member.size() - 2, 'n');
  big_member += "\"}";
  EXPECT_EQ(MAX_MANIFEST_BYTES, big_member.size());
  EXPECT_TRUE(read_manifest(big_member).has_value());
  big_member.insert(big_member.size() - 2, "n");
  EXPECT_FALSE(read_manifest(big_member).has_value());
}

TEST(ReadManifest, RefusesNestingBeyondTheReadersDepth) {
  // The arrays sit inside the manifest's object, which is a level itself: 126 arrays make 127
  // levels and pass, 127 make 128 and fail. Depth counts even in a member that is otherwise
  // ignored.
  const auto nested = [](int depth) {
    std::string notes(static_cast<std::size_t>(depth), '[');
    notes.append(static_cast<std::size_t>(depth), ']');
    return R"({"version":"0.3.1","url":"u","sha256":"s","notes":)" + notes + "}";
  };
  EXPECT_TRUE(read_manifest(nested(126)).has_value());
  EXPECT_FALSE(read_manifest(nested(127)).has_value());
  // The brackets are never closed, so the body is invalid anyway; the point is that the reader
  // returns an empty result instead of exhausting the stack.
  EXPECT_FALSE(read_manifest(std::string(100000, '[')).has_value());
}

TEST(ParseVersion, SplitsAtDotsAndReadsEachPieceAsANumberOrZero) {
  struct Case {
    std::string text;
    VersionKey key;
  };
  // A piece is a number only if it consists of ASCII digits with at most one plus in front;
  // otherwise it becomes 0 and the other pieces still count. "1.0.0-beta.2" splits into 1, 0,
  // 0-beta and 2, which gives {1, 0, 0, 2}. A value beyond 64 bits becomes 0, not the maximum.
  // Empty text is one empty piece, {0}.
  const Case cases[] = {
      {"0.3.0", {0, 3, 0}},
      {"0.3", {0, 3}},
      {"0.10.0", {0, 10, 0}},
      {"1.0.0-beta.2", {1, 0, 0, 2}},
      {"0.4.0-rc1", {0, 4, 0}},
      {"release-1.0", {0, 0}},
      {"", {0}},
      {".", {0, 0}},
      {"1..2", {1, 0, 2}},
      {".1", {0, 1}},
      {"1.", {1, 0}},
      {"0.4.0 ", {0, 4, 0}},
      {" 1", {0}},
      {"+1.0", {1, 0}},
      {"+", {0}},
      {"++1", {0}},
      {"-1.0", {0, 0}},
      {"-0", {0}},
      {"007.08", {7, 8}},
      {"18446744073709551615", {18446744073709551615u}},
      {"18446744073709551616.0", {0, 0}},
      {"99999999999999999999", {0}},
      {"000000000000000000000000000000000000001", {1}},
      {"1e3", {0}},
      {"0x10", {0}},
      {"\xD9\xA3", {0}},
      {"1,2", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.key, parse_version(c.text));
  }
}

TEST(IsNewer, OrdersKeysNumericallyWithLongerKeysAfterTheirBeginning) {
  struct Case {
    std::string candidate;
    bool is_newer_than_current;
  };
  // Pieces are compared as numbers, so 0.10.0 beats 0.3.0 because 10 > 3, though it would sort
  // lower as text. If one key is the beginning of the other, the longer is newer, even when it
  // only adds zeros, as in 0.3.0.0. release-1.0 reads as {0, 0} and loses at the second piece.
  const Case cases[] = {
      {"0.3.1", true},
      {"0.4", true},
      {"0.10.0", true},
      {"0.3.0", false},
      {"0.3", false},
      {"0.3.0.0", true},
      {"0.3.0.1", true},
      {"1.0.0-beta.2", true},
      {"0.4.0-rc1", true},
      {"release-1.0", false},
      {"", false},
      {"0.4.0 ", true},
      {"+1.0", true},
      {"-1.0", false},
      {"18446744073709551616.0", false},
      {"0.2.9", false},
      {"0.2.99999", false},
      {"00.03.00", false},
      {"0.3.0.0.0", true},
  };
  const VersionKey current = parse_version("0.3.0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidate);
    EXPECT_EQ(c.is_newer_than_current, is_newer(parse_version(c.candidate), current));
  }
  EXPECT_FALSE(is_newer({0, 3}, {0, 3, 0}));
  EXPECT_TRUE(is_newer({0, 3, 0}, {0, 3}));
  EXPECT_FALSE(is_newer({7}, {7}));
  // Neighbours at the top of the 64-bit range; converted to double they would be equal.
  EXPECT_TRUE(is_newer({18446744073709551615u}, {18446744073709551614u}));
}

TEST(ManifestUrl, BaseFromTheEnvironmentWithoutTrailingSlashes) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string url;
  };
  const std::string fallback = strip_trailing_slashes(DOWNLOAD_PAGE) + "/desktop-linux-x86_64.json";
  // Empty is not the same as unset: an empty value is used as the base and gives a bare path,
  // while unset gives the fallback. A value that is not valid UTF-8 also gives the fallback,
  // including ED A0 80, which encodes a surrogate. Slashes are removed only at the very end, so
  // the one before a blank stays.
  const Case cases[] = {
      {"unset", std::nullopt, fallback},
      {"plain", "https://dl.test/tolvi", "https://dl.test/tolvi/desktop-linux-x86_64.json"},
      {"one slash", "https://dl.test/tolvi/", "https://dl.test/tolvi/desktop-linux-x86_64.json"},
      {"two slashes", "https://dl.test/tolvi//", "https://dl.test/tolvi/desktop-linux-x86_64.json"},
      {"inner slashes kept", "https://dl.test//a//b",
       "https://dl.test//a//b/desktop-linux-x86_64.json"},
      {"only slashes", "///", "/desktop-linux-x86_64.json"},
      {"empty", "", "/desktop-linux-x86_64.json"},
      {"blank kept", "http://127.0.0.1:8/ ", "http://127.0.0.1:8/ /desktop-linux-x86_64.json"},
      {"not UTF-8", std::string("https://dl.test/\xFF"), fallback},
      {"surrogate in UTF-8", std::string("https://dl.test/\xED\xA0\x80"), fallback},
      {"non-ASCII UTF-8", "https://dl.test/é", "https://dl.test/é/desktop-linux-x86_64.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A variable whose name merely begins with the right one has to be ignored; it is present in
    // each case, also where the real one is unset.
    std::map<std::string, std::string> vars{{"TOLVI_UPDATE_URL_X", "decoy"}};
    if (c.value) vars["TOLVI_UPDATE_URL"] = *c.value;
    EXPECT_EQ(c.url, manifest_url(env_of(vars), "x86_64"));
  }
  EXPECT_EQ("https://dl.test/desktop-linux-aarch64.json",
            manifest_url(env_of({{"TOLVI_UPDATE_URL", "https://dl.test"}}), "aarch64"));
  EXPECT_TRUE(DOWNLOAD_PAGE.starts_with("https://"));
}

TEST(OfferFor, OffersOnlyNewerReleasesWithTheDigestInLowerCase) {
  // Counts how often the install question is asked. That may happen only once a release has proved
  // newer, so the count stays at 1 through the three refusals below.
  int install_checks = 0;
  const auto can_install = [&install_checks] {
    ++install_checks;
    return true;
  };
  // XYZ are not hex digits: the digest is lower-cased but not checked for form.
  const Manifest newer{"0.3.1", "https://dl.test/a.tgz", "ABCDEF0123456789abcdefXYZ"};
  std::optional<UpdateStatus> offer = offer_for(newer, "0.3.0", can_install);
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ((UpdateStatus{"0.3.1", "https://dl.test/a.tgz", "abcdef0123456789abcdefxyz",
                          UpdatePhase::Available, true}),
            *offer);
  EXPECT_EQ(1, install_checks);

  EXPECT_FALSE(offer_for({"0.3.0", "u", "s"}, "0.3.0", can_install).has_value());
  EXPECT_FALSE(offer_for({"0.3", "u", "s"}, "0.3.0", can_install).has_value());
  EXPECT_FALSE(offer_for({"garbage", "u", "s"}, "0.3.0", can_install).has_value());
  EXPECT_EQ(1, install_checks);

  // A shell that cannot replace itself still gets the offer, with install false. The empty digest
  // is passed on as it is.
  offer = offer_for({"1.0", "u", ""}, "0.3.0", [] { return false; });
  ASSERT_TRUE(offer.has_value());
  EXPECT_FALSE(offer->install);
  EXPECT_EQ("", offer->sha256);
}

TEST(ProxyFor, SchemeVariablesBeforeAllProxyUpperCaseFirst) {
  struct Case {
    const char* name;
    std::string url;
    std::map<std::string, std::string> vars;
    ProxyChoice expected;
  };
  // For http the order is HTTP_PROXY, http_proxy, ALL_PROXY, all_proxy, and an empty HTTP_PROXY is
  // passed over. The https pair serves https only, and the scheme is matched in either case. An
  // address without a scheme goes straight to the ALL pair. The second field is the exclusion list
  // as found, not applied here: a.test is listed in one case and still gets its proxy.
  const Case cases[] = {
      {"none", "http://a.test/", {}, {"", ""}},
      {"HTTP_PROXY honoured", "http://a.test/", {{"HTTP_PROXY", "p1:1"}}, {"p1:1", ""}},
      {"http_proxy", "http://a.test/", {{"http_proxy", "p2:2"}}, {"p2:2", ""}},
      {"upper before lower",
       "http://a.test/",
       {{"HTTP_PROXY", "p1:1"}, {"http_proxy", "p2:2"}},
       {"p1:1", ""}},
      {"empty upper skipped",
       "http://a.test/",
       {{"HTTP_PROXY", ""}, {"http_proxy", "p2:2"}},
       {"p2:2", ""}},
      {"https variables not for http",
       "http://a.test/",
       {{"HTTPS_PROXY", "s:1"}, {"https_proxy", "s:2"}},
       {"", ""}},
      {"HTTPS_PROXY",
       "https://a.test/",
       {{"HTTPS_PROXY", "s:1"}, {"HTTP_PROXY", "p:1"}},
       {"s:1", ""}},
      {"https_proxy", "HTTPS://a.test/", {{"https_proxy", "s:2"}}, {"s:2", ""}},
      {"ALL_PROXY fallback",
       "https://a.test/",
       {{"ALL_PROXY", "all:1"}, {"HTTP_PROXY", "p:1"}},
       {"all:1", ""}},
      {"all_proxy fallback", "http://a.test/", {{"all_proxy", "all:2"}}, {"all:2", ""}},
      {"ALL before all",
       "http://a.test/",
       {{"ALL_PROXY", "all:1"}, {"all_proxy", "all:2"}},
       {"all:1", ""}},
      {"scheme before all",
       "http://a.test/",
       {{"ALL_PROXY", "all:1"}, {"http_proxy", "p:2"}},
       {"p:2", ""}},
      {"NO_PROXY",
       "http://a.test/",
       {{"http_proxy", "p:2"}, {"NO_PROXY", "a.test,.b"}},
       {"p:2", "a.test,.b"}},
      {"no_proxy", "http://a.test/", {{"http_proxy", "p:2"}, {"no_proxy", "*"}}, {"p:2", "*"}},
      {"NO before no", "http://a.test/", {{"NO_PROXY", "x"}, {"no_proxy", "y"}}, {"", "x"}},
      {"no scheme", "a.test/x", {{"HTTP_PROXY", "p:1"}, {"all_proxy", "all:2"}}, {"all:2", ""}},
      {"other scheme", "ftp://a.test/x", {{"HTTP_PROXY", "p:1"}}, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, proxy_for(c.url, env_of(c.vars)));
  }
}

TEST(InstallPrefix, ComparesTheExecutableWithTheExpectedPathComponentWise) {
  struct Case {
    std::string executable;
    std::string home;
    std::optional<std::string> prefix;
  };
  // Repeated slashes and single dots do not affect the comparison, but the returned prefix keeps
  // HOME's own spelling: "/home//u//" gives "/home//u//.local". A ".." is not resolved, since
  // behind a symbolic link it could lead elsewhere, so "/home/u/../u" gives no prefix. Letter case
  // counts, and a relative HOME does not match.
  const Case cases[] = {
      {"/home/u/.local/bin/tolvi", "/home/u", "/home/u/.local"},
      {"/home/u/.local/bin/tolvi", "/home/u/", "/home/u/.local"},
      {"/home/u/.local/bin/tolvi", "/home//u//", "/home//u//.local"},
      {"/home/u/.local/bin/tolvi", "/home/./u", "/home/./u/.local"},
      {"/home/u/.local/bin/tolvi", "//home/u", "//home/u/.local"},
      {"/home/u/.local/bin/tolvi/", "/home/u", "/home/u/.local"},
      {"/home/u/.local/bin/tolvi", "/home/u/../u", std::nullopt},
      {"/home/u/.local/bin/tolvi", "/home/U", std::nullopt},
      {"/home/u/.local/bin/tolvi", "home/u", std::nullopt},
      {"/home/u/.local/bin/tolvi", "/usr/home/u", std::nullopt},
      {"/usr/home/u/.local/bin/tolvi", "/home/u", std::nullopt},
      {"/home/u/.local/bin/tolvi2", "/home/u", std::nullopt},
      {"/home/u/.local/bin/Tolvi", "/home/u", std::nullopt},
      {"/home/u/bin/tolvi", "/home/u", std::nullopt},
      {"/usr/bin/tolvi", "/home/u", std::nullopt},
      {"/.local/bin/tolvi", "/", "/.local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable + " with HOME " + c.home);
    EXPECT_EQ(c.prefix, install_prefix_for(c.executable, c.home));
  }
}

TEST(WorkDirectory, TemporaryDirectoryAndASingleEntryNamedAfterTheVersion) {
  struct Case {
    std::optional<std::string> tmpdir;
    std::string version;
    std::string path;
  };
  // A slash or NUL in the version becomes an underscore, so the name stays one entry of the
  // temporary directory: "1.0/../x" ends as "tolvi-update-1.0_.._x". A version of ".." needs no
  // change, since the fixed beginning makes it an ordinary name. An empty TMPDIR counts as unset.
  const Case cases[] = {
      {std::nullopt, "0.3.1", "/tmp/tolvi-update-0.3.1"},
      {"", "0.3.1", "/tmp/tolvi-update-0.3.1"},
      {"/var/tmp", "0.3.1", "/var/tmp/tolvi-update-0.3.1"},
      {"/var/tmp/", "0.3.1", "/var/tmp/tolvi-update-0.3.1"},
      {std::nullopt, "1.0/../x", "/tmp/tolvi-update-1.0_.._x"},
      {std::nullopt, "/", "/tmp/tolvi-update-_"},
      {std::nullopt, "..", "/tmp/tolvi-update-.."},
      {std::nullopt, "", "/tmp/tolvi-update-"},
      {std::nullopt, std::string("1\0x", 3), "/tmp/tolvi-update-1_x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::map<std::string, std::string> vars;
    if (c.tmpdir) vars["TMPDIR"] = *c.tmpdir;
    EXPECT_EQ(c.path, work_directory(env_of(vars), c.version));
  }
}

TEST(SwapScript, IsExactlyTheFiveLines) {
  // kill -0 sends no signal and only asks whether the process still exists, so the loop waits for
  // it to end before anything is replaced. The removal has to come last, because install.sh and
  // the script itself lie inside $4.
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
  // sh takes the second entry as the script, and the four after it become $1 to $4. Their order
  // has to match the script: process to wait for, install prefix, unpacked root, work directory.
  const std::vector<std::string> expected = {"sh",
                                             "/tmp/tolvi-update-0.3.1/swap.sh",
                                             "4242",
                                             "/home/u/.local",
                                             "/tmp/tolvi-update-0.3.1/Tolvi",
                                             "/tmp/tolvi-update-0.3.1"};
  EXPECT_EQ(expected, swap_command("/tmp/tolvi-update-0.3.1", 4242, "/home/u/.local"));
}

TEST(InstallTexts, ChecksumAndTarFailureTexts) {
  EXPECT_EQ("checksum 9f0a instead of 3cd2", checksum_mismatch("9f0a", "3cd2"));
  EXPECT_EQ("checksum e3b0 instead of ", checksum_mismatch("e3b0", ""));
  const std::vector<std::string> tar = {"tar", "-xzf", "/tmp/tolvi-update-0.3.1/archive", "-C",
                                        "/tmp/tolvi-update-0.3.1"};
  EXPECT_EQ(
      R"("tar" "-xzf" "/tmp/tolvi-update-0.3.1/archive" "-C" "/tmp/tolvi-update-0.3.1" failed)",
      command_failed(tar));
  // Quotes and backslashes get a backslash; control bytes and 7f become \x with two digits. The
  // newline thus shows as \x0a and the message stays on one line.
  const std::vector<std::string> odd = {"tar", "a \"b\" \\c", "/tmp/x\ny\x7f\x01"};
  EXPECT_EQ(R"("tar" "a \"b\" \\c" "/tmp/x\x0ay\x7f\x01" failed)", command_failed(odd));
  // Leading zeros have to stay: 0x0f gives "0f", so each byte takes two characters and a digest
  // keeps its fixed length.
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ("000fa5ff", hex_lower(bytes));
}

}  // namespace
}  // namespace tolvi
