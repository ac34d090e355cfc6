// The manifest's address and which manifests become offers.
#include "update/update_offer.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "base/product.h"
#include "base/text.h"
#include "support/environment.h"

namespace tolvi {
namespace {

using test_support::env_of;

// Each row hands manifest_url its own environment as an argument, so the variables of the process
// running the tests have no influence on the result.
TEST(ManifestUrl, BaseFromTheEnvironmentWithoutTrailingSlashes) {
  struct Case {
    const char* name;
    // nullopt leaves the variable out, while an empty string sets it to nothing. The two differ:
    // unset gives the built-in page, but "" counts as a given base and leaves just
    // "/desktop-linux-x86_64.json".
    std::optional<std::string> value;
    std::string url;
  };
  // Built from DOWNLOAD_PAGE itself, so the expectation holds whether or not that constant ends in
  // a slash. The rows that are not valid UTF-8 expect the same address as the unset one.
  const std::string fallback = strip_trailing_slashes(DOWNLOAD_PAGE) + "/desktop-linux-x86_64.json";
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
    // The decoy's name merely begins like the real one. In the unset row it is the sole entry, so
    // a lookup that matched by prefix would return "decoy" as the base instead of falling back.
    std::map<std::string, std::string> vars{{"TOLVI_UPDATE_URL_X", "decoy"}};
    if (c.value) vars["TOLVI_UPDATE_URL"] = *c.value;
    EXPECT_EQ(c.url, manifest_url(env_of(vars), "x86_64"));
  }
  // The architecture argument ends up in the file name; the table above keeps it fixed at x86_64.
  EXPECT_EQ("https://dl.test/desktop-linux-aarch64.json",
            manifest_url(env_of({{"TOLVI_UPDATE_URL", "https://dl.test"}}), "aarch64"));
  // The fallback rows compare DOWNLOAD_PAGE with itself and would pass for whatever it holds, so
  // its scheme needs a check of its own.
  EXPECT_TRUE(DOWNLOAD_PAGE.starts_with("https://"));
}

// Works on a copy and changes ASCII letters alone, without the locale: 'e' becomes 'E', digits
// stay as they are.
std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Exactly 64 lower-case hex digits. The malformed variants further down cut it at fixed places and
// count on that length.
const std::string DIGEST = "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8";

TEST(OfferFor, OffersOnlyNewerReleasesWithTheDigestInLowerCase) {
  // Counts the calls of can_install, to show that the question is asked once for an offer and not
  // at all for a manifest that is turned down.
  int install_checks = 0;
  const auto can_install = [&install_checks] {
    ++install_checks;
    return true;
  };
  // The manifest carries the digest in upper case and the offer is expected to hold it in lower
  // case, so later comparisons need not care about case.
  const Manifest newer{"0.3.1", "https://dl.test/a.tgz", upper_case(DIGEST)};
  std::optional<UpdateStatus> offer = offer_for(newer, "0.3.0", can_install);
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ((UpdateStatus{"0.3.1", "https://dl.test/a.tgz", DIGEST, UpdatePhase::Available, true}),
            *offer);
  EXPECT_EQ(1, install_checks);

  EXPECT_FALSE(offer_for({"0.3.0", "u", DIGEST}, "0.3.0", can_install).has_value());
  EXPECT_FALSE(offer_for({"0.3", "u", DIGEST}, "0.3.0", can_install).has_value());
  EXPECT_FALSE(offer_for({"garbage", "u", DIGEST}, "0.3.0", can_install).has_value());
  // Still 1 after three refusals: the same version, the shorter "0.3" and an unreadable version
  // are all rejected before the installation check is reached.
  EXPECT_EQ(1, install_checks);

  // A negative answer does not suppress the offer. It travels along in can_install, with the
  // version and digest filled in as usual.
  offer = offer_for({"1.0", "u", DIGEST}, "0.3.0", [] { return false; });
  ASSERT_TRUE(offer.has_value());
  EXPECT_FALSE(offer->can_install);
  EXPECT_EQ(DIGEST, offer->sha256);
}

// Versions are compared only when both are dotted numbers: a pre-release
// suffix would otherwise read as a smaller number and an older release be
// offered, or a newer one never.
TEST(OfferFor, ComparesOnlyVersionsThatOrder) {
  struct Case {
    const char* current;
    const char* offered;
    bool is_offered;
  };
  const Case cases[] = {
      {"0.3.0", "0.3.1", true},
      {"1.2.2", "1.2.3", true},
      {"1.2.3", "1.2.2", false},
      {"1.9", "1.10", true},
      {"1.2.3", "1.2.3.0", true},
      // A build whose own version does not order offers nothing at all.
      {"1.2.3~rc1", "1.2.2", false},
      {"1.2.3~rc1", "9.0", false},
      {"2.0.0-rc1", "2.0.0", false},
      {"1.2.3+b1", "1.2.4", false},
      {"", "0.0.1", false},
      // Nor is a release offered whose version does not order.
      {"1.2.2", "1.2.3~rc1", false},
      {"1.9.9", "2.0.0-rc1", false},
      {"1.2.3", "1.2.3+b1", false},
      {"0.3.0", "1.0.0-beta.2", false},
      {"0.3.0", "v1.0", false},
      {"0.3.0", "", false},
      {"0.3.0", "18446744073709551616", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " -> " + c.offered);
    const Manifest manifest{c.offered, "https://dl.test/a.tgz", DIGEST};
    // The digest is well formed and installing is possible in every row, so the versions alone
    // decide.
    EXPECT_EQ(c.is_offered, offer_for(manifest, c.current, [] { return true; }).has_value());
  }
}

// The digest is checked when the manifest is read, not after a download that
// could never match it.
TEST(OfferFor, OffersNothingWhoseDigestIsNotSixtyFourHexDigits) {
  struct Case {
    const char* name;
    std::string digest;
    bool is_offered;
  };
  // Apart from the empty, short and long rows, the bad digests keep 64 bytes, so a length check
  // alone would let them through. The prefixed one is 7 + 57 bytes, and the non-ASCII one is 62
  // digits plus a single character of two bytes.
  const Case cases[] = {
      {"lower case", DIGEST, true},
      {"upper case", upper_case(DIGEST), true},
      {"empty", "", false},
      {"short", DIGEST.substr(0, 63), false},
      {"long", DIGEST + "0", false},
      {"not hex", DIGEST.substr(0, 63) + "g", false},
      {"blank inside", DIGEST.substr(0, 32) + " " + DIGEST.substr(33), false},
      {"trailing line feed", DIGEST.substr(0, 63) + "\n", false},
      {"prefixed", "sha256:" + DIGEST.substr(7), false},
      {"non-ASCII", DIGEST.substr(0, 62) + "\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Manifest manifest{"0.3.1", "https://dl.test/a.tgz", c.digest};
    // 0.3.1 over 0.3.0 would be offered with a good digest, so a refusal here can come from the
    // digest alone.
    EXPECT_EQ(c.is_offered, offer_for(manifest, "0.3.0", [] { return true; }).has_value());
  }
}

}  // namespace
}  // namespace tolvi
