// Release signatures: the signed bytes, strict base64, the check with
// Nettle's Ed25519, and a keyed build of the probe that offers and installs
// only what the test release key signed.
#include "update/release_signature.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "release_fixture.h"
#include "update/ed25519_nettle.h"
#include "update_helpers.h"

namespace update_test {
namespace {

using tolvi::Manifest;

// The tests' release key (tests/update/keys/test_release_key.pem), never used
// for a release, and a second key that is not trusted.
constexpr const char* TEST_KEY = TOLVI_TEST_RELEASE_PUBLIC_KEY;
constexpr const char* OTHER_KEY = "ciIHzuOziOI7FMsnS7QUUi3+gAvuL1DaWU2JWCL2MFs=";

const tolvi::ReleaseTarget LINUX_X86_64{"linux", "x86_64"};
// The fixed signatures below cover these exact values. Changing the version, URL or digest here
// invalidates them, and they would have to be made again with both keys.
const Manifest SIGNED_OFFER{"0.3.1", "https://example.test/tolvi-0.3.1-linux-x86_64.tar.gz",
                            "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8"};
// Signatures of signed_release_bytes(SIGNED_OFFER, LINUX_X86_64), made once
// with openssl pkeyutl -sign -rawin by each key.
constexpr const char* TEST_SIGNATURE =
    "LQvkyK7kmSuJS4h4XKgyDN/OB0rUiyrqC5RfYa4B0Ovn5HLsErn7wDnxAIQ+Gp+MF/M9LB7n0uAuJl0vwnCuBg==";
constexpr const char* OTHER_SIGNATURE =
    "DwSsTMobOoyBLNsa4hlHGBuftCJGIFd+p9hwZNLZ3iwbJjfyt9s5H9IltKwqSzC3+RdG74zXn2ZJwgHGfCk3CA==";
// The test key's signature over the same offer in the earlier layout, which
// named no platform: "tolvi-release-v1\n" VERSION "\n" URL "\n" SHA256 "\n".
constexpr const char* UNTARGETED_SIGNATURE =
    "VRvEz6ZCcruadRryI4g7+dXqaPc5R18C9muvHSwwwq3QsF7+6jiWb8bpVN2FKo8t1wFqTkllzv6vVJK/ypf4Ag==";

// Works on its own copy of the manifest, so SIGNED_OFFER stays unsigned for the rows that need it
// so.
Manifest with_signature(Manifest manifest, std::string signature) {
  manifest.signature = std::move(signature);
  return manifest;
}

// The layout is six lines, each ended by a newline: the layout's name, platform, architecture,
// version, URL and digest. The signature field stays out, as the row with "ignored" shows. Empty
// fields keep their newlines, so six remain even when all five values are empty.
TEST(SignedReleaseBytes, NameTheTargetThenTheOfferWithTheDigestInLowerCase) {
  struct Case {
    Manifest manifest;
    tolvi::ReleaseTarget target;
    std::string bytes;
  };
  const Case cases[] = {
      {SIGNED_OFFER, LINUX_X86_64,
       "tolvi-release-v2\nlinux\nx86_64\n0.3.1\n"
       "https://example.test/tolvi-0.3.1-linux-x86_64.tar.gz\n"
       "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8\n"},
      {{"1.0", "u", "ABCDEF09", "ignored"},
       {"linux", "aarch64"},
       "tolvi-release-v2\nlinux\naarch64\n1.0\nu\nabcdef09\n"},
      {{"", "", ""}, {"", ""}, "tolvi-release-v2\n\n\n\n\n\n"},
      // Only the digest is lowered, and only its ASCII letters.
      {{"1.0-RC", "https://DL.test/A", "\xC3\x89Z"},
       LINUX_X86_64,
       "tolvi-release-v2\nlinux\nx86_64\n1.0-RC\nhttps://DL.test/A\n\xC3\x89z\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.bytes, tolvi::signed_release_bytes(c.manifest, c.target));
  }
}

// Strictness gives each byte string a single accepted text. In "AAE=" the E is 000100: its first
// four bits complete the byte 1 and the last two are left over as 00. The F of "AAF=" is 000101,
// which gives the same bytes with a left-over bit set, so it is refused. Empty text decodes to no
// bytes, which is a different result from std::nullopt.
TEST(DecodeBase64, ReadsOnlyStrictPaddedBase64) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* text;
    std::optional<Bytes> bytes;
  };
  const Case cases[] = {
      {"", Bytes{}},
      {"AA==", Bytes{0}},
      {"AAE=", Bytes{0, 1}},
      {"AAEC", Bytes{0, 1, 2}},
      {"+/+/", Bytes{0xfb, 0xff, 0xbf}},
      {"aGk=", Bytes{'h', 'i'}},
      {"A", std::nullopt},
      {"AA=", std::nullopt},
      {"AA", std::nullopt},
      {"A===", std::nullopt},
      {"====", std::nullopt},
      {"AB==", std::nullopt},  // left-over bits set
      {"AAF=", std::nullopt},  // left-over bits set
      {"A=AA", std::nullopt},  // padding inside
      {"AA==AA==", std::nullopt},
      {"AA\n==", std::nullopt},
      {" AA=", std::nullopt},
      {"AA-_", std::nullopt},  // the URL alphabet
      {"AA.=", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.bytes, tolvi::decode_base64(c.text));
  }
}

// With a key, anything that cannot be decoded or verified makes the release untrusted, a malformed
// key included. With an empty key the signature is not considered, so even "%%" passes.
TEST(IsReleaseTrusted, WithAKeyOnlyASignatureByThatKeyOverTheOfferAsReadVerifies) {
  struct Case {
    const char* name;
    std::string key;
    Manifest manifest;
    bool is_trusted;
  };
  // 44 characters without padding are valid base64 for 33 bytes. The rows using it therefore get
  // past decoding and test the length: an Ed25519 key has 32 bytes and a signature 64.
  const std::string other_length = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g";  // 33 bytes
  // The digest is lowered when the signed bytes are built, so its upper-case form gives the same
  // bytes and the old signature still verifies.
  Manifest upper_digest = with_signature(SIGNED_OFFER, TEST_SIGNATURE);
  for (char& c : upper_digest.sha256) c = static_cast<char>(std::toupper(c));
  // Signs first and changes afterwards, so the edit is the one thing that can make the row fail.
  // The parameter is a plain function pointer, so the lambdas passed in cannot capture.
  const auto changed = [](void (*change)(Manifest&)) {
    Manifest manifest = with_signature(SIGNED_OFFER, TEST_SIGNATURE);
    change(manifest);
    return manifest;
  };
  // The cut to 84 characters is still whole groups of four and decodes to 63 bytes, one short of a
  // signature. The flipped character is chosen by its present value, so it is sure to differ from
  // the original.
  const Case cases[] = {
      {"signed by the key", TEST_KEY, with_signature(SIGNED_OFFER, TEST_SIGNATURE), true},
      {"signed in the layout without a target", TEST_KEY,
       with_signature(SIGNED_OFFER, UNTARGETED_SIGNATURE), false},
      {"digest in upper case", TEST_KEY, upper_digest, true},
      {"signed by another key", TEST_KEY, with_signature(SIGNED_OFFER, OTHER_SIGNATURE), false},
      {"the other key's own", OTHER_KEY, with_signature(SIGNED_OFFER, OTHER_SIGNATURE), true},
      {"version changed", TEST_KEY, changed([](Manifest& m) { m.version = "0.3.2"; }), false},
      {"url changed", TEST_KEY,
       changed([](Manifest& m) { m.url = "https://example.test/evil.tar.gz"; }), false},
      {"digest changed", TEST_KEY, changed([](Manifest& m) { m.sha256[0] = '6'; }), false},
      {"digest longer", TEST_KEY, changed([](Manifest& m) { m.sha256 += "0"; }), false},
      {"newline moved", TEST_KEY, changed([](Manifest& m) {
         m.version += "\nhttps:";
         m.url.erase(0, 6);
       }),
       false},
      {"no signature", TEST_KEY, SIGNED_OFFER, false},
      {"not base64", TEST_KEY, with_signature(SIGNED_OFFER, "not a signature"), false},
      {"signature with a line break", TEST_KEY,
       with_signature(SIGNED_OFFER, std::string(TEST_SIGNATURE).insert(44, "\n")), false},
      {"signature of 33 bytes", TEST_KEY, with_signature(SIGNED_OFFER, other_length), false},
      {"signature cut short", TEST_KEY,
       with_signature(SIGNED_OFFER, std::string(TEST_SIGNATURE).substr(0, 84)), false},
      {"signature bit flipped", TEST_KEY,
       changed([](Manifest& m) { m.signature[10] = m.signature[10] == 'A' ? 'B' : 'A'; }), false},
      {"key of 33 bytes", other_length, with_signature(SIGNED_OFFER, TEST_SIGNATURE), false},
      {"key not base64", "*", with_signature(SIGNED_OFFER, TEST_SIGNATURE), false},
      {"no key, signed", "", with_signature(SIGNED_OFFER, TEST_SIGNATURE), true},
      {"no key, unsigned", "", SIGNED_OFFER, true},
      {"no key, signature junk", "", with_signature(SIGNED_OFFER, "%%"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.is_trusted, tolvi::is_release_trusted(c.manifest, LINUX_X86_64, c.key,
                                                      tolvi::verify_ed25519_nettle));
  }
}

// The offer and its signature stay the same while the target passed in changes. "X86_64" fails
// because case is not folded outside the digest. "linux\nx86_64" with an empty architecture fails
// because the architecture's own newline leaves an extra empty line.
TEST(IsReleaseTrusted, ASignatureHoldsOnlyForTheTargetItNames) {
  struct Case {
    tolvi::ReleaseTarget target;
    bool is_trusted;
  };
  const Case cases[] = {
      {LINUX_X86_64, true},           {{"linux", "aarch64"}, false},
      {{"linux", "i686"}, false},     {{"linux", "X86_64"}, false},
      {{"linux", "x86_64\n"}, false}, {{"freebsd", "x86_64"}, false},
      {{"windows", "x86_64"}, false}, {{"linux\nx86_64", ""}, false},
  };
  const Manifest signed_offer = with_signature(SIGNED_OFFER, TEST_SIGNATURE);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target.platform) + "/" + std::string(c.target.arch));
    EXPECT_EQ(c.is_trusted, tolvi::is_release_trusted(signed_offer, c.target, TEST_KEY,
                                                      tolvi::verify_ed25519_nettle));
  }
}

/// Base64 of the test key's signature over `bytes`, made by the openssl tool
/// as the release command makes it.
std::string sign_bytes_with_test_key(const std::string& bytes, const std::string& scratch_dir) {
  const std::string message = scratch_dir + "/signed-bytes";
  write_file(message, bytes);
  // The word "sh" after the script fills $0, so the key and message paths arrive as $1 and $2 and
  // need no quoting inside the script. Without -w0, base64 would wrap the 88 characters at 76, and
  // the strict decoder refuses a line break.
  return run_command({"sh", "-c",
                      "openssl pkeyutl -sign -rawin -inkey \"$1\" -in \"$2\" | base64 -w0", "sh",
                      TOLVI_TEST_RELEASE_PRIVATE_KEY, message})
      .out;
}

/// The same over the offer's signed bytes for this build's own target.
std::string sign_with_test_key(const Manifest& offer, const std::string& scratch_dir) {
  return sign_bytes_with_test_key(tolvi::signed_release_bytes(offer, tolvi::this_release_target()),
                                  scratch_dir);
}

// Values are pasted in without JSON escaping, so they must hold no quotes or backslashes.
// std::nullopt leaves the signature key out, while an empty string writes it with an empty value;
// the keyed build is tested with both.
std::string manifest_json(const Manifest& m, const std::optional<std::string>& signature) {
  std::string body =
      R"({"version":")" + m.version + R"(","url":")" + m.url + R"(","sha256":")" + m.sha256 + "\"";
  if (signature) body += R"(,"signature":")" + *signature + "\"";
  return body + "}";
}

// Serves each body at the same path, runs the probe's check on it and compares the first line
// printed. A refused release is an ordinary outcome: the probe prints "none" and still exits with
// 0.
TEST(KeyedBuild, OffersOnlyAReleaseSignedByItsKeyAndAnUnkeyedOneIgnoresSignatures) {
  LoopbackServer server;
  Sandbox sandbox;
  const std::string keyed = TOLVI_UPDATE_PROBE_KEYED;
  const std::string unkeyed = sandbox.install_probe(sandbox.root() + "/unkeyed");
  const std::string offer_line =
      "offer\t{\"version\":\"0.3.1\",\"install\":false,\"state\":\"available\"}\t" +
      SIGNED_OFFER.url + "\t" + SIGNED_OFFER.sha256;
  // Signed at run time for this build's own target, whatever it is.
  const std::string signature = sign_with_test_key(SIGNED_OFFER, sandbox.root());
  // 64 bytes make 22 groups of four characters, so 88. The length has to be checked here because
  // the shell reports the status of base64, the last command of the pipe, and would hide a failure
  // of openssl.
  ASSERT_EQ(88u, signature.size()) << signature;
  Manifest new_version = SIGNED_OFFER;
  new_version.version = "0.3.2";
  Manifest new_digest = SIGNED_OFFER;
  // Replaces the last digit, an 8, so the digest keeps its 64 hex digits and looks well formed;
  // the signature is what no longer fits.
  new_digest.sha256[63] = '9';
  struct Case {
    const char* name;
    std::string body;
    std::string executable;
    std::string printed;
  };
  // The array form carries version, URL, digest and signature by position and must give the same
  // offer line as the object. In the last row a signature of the wrong type does not spoil the
  // manifest for a build without a key.
  const Case cases[] = {
      {"signed, keyed", manifest_json(SIGNED_OFFER, signature), keyed, offer_line},
      {"signed array, keyed",
       R"([")" + SIGNED_OFFER.version + R"(",")" + SIGNED_OFFER.url + R"(",")" +
           SIGNED_OFFER.sha256 + R"(",")" + signature + R"("])",
       keyed, offer_line},
      {"signed, unkeyed", manifest_json(SIGNED_OFFER, signature), unkeyed, offer_line},
      {"unsigned, keyed", manifest_json(SIGNED_OFFER, std::nullopt), keyed, "none"},
      {"unsigned, unkeyed", manifest_json(SIGNED_OFFER, std::nullopt), unkeyed, offer_line},
      {"other key, keyed", manifest_json(SIGNED_OFFER, OTHER_SIGNATURE), keyed, "none"},
      {"version changed after signing, keyed", manifest_json(new_version, signature), keyed,
       "none"},
      {"digest changed after signing, keyed", manifest_json(new_digest, signature), keyed, "none"},
      {"empty signature, keyed", manifest_json(SIGNED_OFFER, ""), keyed, "none"},
      {"signature not a string, unkeyed",
       R"({"version":"0.3.1","url":")" + SIGNED_OFFER.url + R"(","sha256":")" +
           SIGNED_OFFER.sha256 + R"(","signature":7})",
       unkeyed, offer_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response response;
    response.body = c.body;
    // Must come before the probe starts, or it could fetch the previous row's manifest.
    server.set("/m.json", response);
    Probe probe(sandbox, c.executable, {"check", server.url("/m.json")}, sandbox.environment());
    EXPECT_EQ(c.printed, probe.read_line());
    EXPECT_EQ(0, probe.wait_exit());
  }
  EXPECT_EQ("", read_file(sandbox.stderr_file()));
}

// A host that serves the validly signed manifest of another system in place
// of this one's gets no offer: its signature names that system.
TEST(KeyedBuild, OffersNoReleaseSignedForAnotherSystem) {
  LoopbackServer server;
  Sandbox sandbox;
  const tolvi::ReleaseTarget own = tolvi::this_release_target();
  // Picks an architecture that differs from this build's on any machine: x86_64 on aarch64, and
  // aarch64 everywhere else.
  const std::string_view foreign_arch = own.arch == "aarch64" ? "x86_64" : "aarch64";
  // Built by hand in the earlier layout. The test key signs it at run time like the others, so the
  // row is refused for its layout and not for a bad signature.
  const std::string v1_bytes = "tolvi-release-v1\n" + SIGNED_OFFER.version + "\n" +
                               SIGNED_OFFER.url + "\n" + SIGNED_OFFER.sha256 + "\n";
  struct Case {
    const char* name;
    std::string signed_bytes;
    std::string printed;
  };
  // The manifest has the same version, URL and digest in every row, and each signature is genuine.
  // The rows differ in the bytes that were signed, so a "none" comes from the system named there.
  const Case cases[] = {
      {"its own system", tolvi::signed_release_bytes(SIGNED_OFFER, own), "offer"},
      {"another architecture",
       tolvi::signed_release_bytes(SIGNED_OFFER, {own.platform, foreign_arch}), "none"},
      {"another platform", tolvi::signed_release_bytes(SIGNED_OFFER, {"freebsd", own.arch}),
       "none"},
      {"no system named (the earlier layout)", v1_bytes, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response response;
    response.body =
        manifest_json(SIGNED_OFFER, sign_bytes_with_test_key(c.signed_bytes, sandbox.root()));
    server.set("/m.json", response);
    Probe probe(sandbox, TOLVI_UPDATE_PROBE_KEYED, {"check", server.url("/m.json")},
                sandbox.environment());
    const std::optional<std::string> line = probe.read_line();
    // Stops the test when the probe printed nothing, since the next line dereferences the value.
    ASSERT_TRUE(line.has_value());
    // Compares the word before the first tab. "none" has no tab, so find returns npos and substr
    // keeps the whole line.
    EXPECT_EQ(c.printed, line->substr(0, line->find('\t')));
    EXPECT_EQ(0, probe.wait_exit());
  }
  EXPECT_EQ("", read_file(sandbox.stderr_file()));
}

// Runs the whole path with a keyed probe: publish an archive, sign its offer, let the probe check
// and install it, then wait for the swap.
TEST(KeyedBuild, InstallsAReleaseSignedAtPublishing) {
  Release release;
  // Release has already installed a probe at this path, so the copy must be allowed to overwrite
  // it. The keyed build has to sit exactly here, because finish_swap later expects the new
  // release's bytes in this file.
  std::filesystem::copy_file(TOLVI_UPDATE_PROBE_KEYED, release.executable,
                             std::filesystem::copy_options::overwrite_existing);
  const std::string archive = tar_gz(release_members(), release.sandbox.root());
  release.publish(archive);
  // The signature covers the URL and the digest, so the archive must be final before the offer is
  // built and signed. Any later change to its bytes would need a new digest and a new signature.
  const Manifest offer{"0.3.1", release.url, release.digest(archive)};
  const std::string signature = sign_with_test_key(offer, release.sandbox.root());
  ASSERT_EQ(88u, signature.size()) << signature;
  Response manifest;
  manifest.body = manifest_json(offer, signature);
  release.server.set("/desktop.json", manifest);
  Probe probe(release.sandbox, release.executable,
              {"check-install", release.server.url("/desktop.json")},
              release.sandbox.environment());
  const std::optional<std::string> line = probe.read_line();
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->starts_with("offer\t")) << *line;
  // The probe announces the offer first and "quit" once it is ready to be replaced. Both lines are
  // read before finish_swap, which sends "exit" and then waits for the new release to start.
  EXPECT_EQ("quit", probe.read_line());
  finish_swap(release, probe);
  EXPECT_EQ("", read_file(release.sandbox.stderr_file()));
}

}  // namespace
}  // namespace update_test
