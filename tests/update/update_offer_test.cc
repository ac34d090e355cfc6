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

TEST(ManifestUrl, BaseFromTheEnvironmentWithoutTrailingSlashes) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string url;
  };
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
    std::map<std::string, std::string> vars{{"TOLVI_UPDATE_URL_X", "decoy"}};
    if (c.value) vars["TOLVI_UPDATE_URL"] = *c.value;
    EXPECT_EQ(c.url, manifest_url(env_of(vars), "x86_64"));
  }
  EXPECT_EQ("https://dl.test/desktop-linux-aarch64.json",
            manifest_url(env_of({{"TOLVI_UPDATE_URL", "https://dl.test"}}), "aarch64"));
  EXPECT_TRUE(DOWNLOAD_PAGE.starts_with("https://"));
}

TEST(OfferFor, OffersOnlyNewerReleasesWithTheDigestInLowerCase) {
  int install_checks = 0;
  const auto can_install = [&install_checks] {
    ++install_checks;
    return true;
  };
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

  offer = offer_for({"1.0", "u", ""}, "0.3.0", [] { return false; });
  ASSERT_TRUE(offer.has_value());
  EXPECT_FALSE(offer->install);
  EXPECT_EQ("", offer->sha256);
}

}  // namespace
}  // namespace tolvi
