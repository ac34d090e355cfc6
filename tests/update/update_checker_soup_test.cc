// The update checker against a loopback release server: which manifests
// become offers, the loop of checks, and the checker as the shell starts it.
#include "update/update_checker_soup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/reports.h"
#include "base/text.h"
#include "build_config.h"
#include "support/tls_server.h"
#include "update_helpers.h"

namespace update_test {
namespace {

using tolvi::UpdatePhase;
using tolvi::UpdateStatus;

Response json(const std::string& body) {
  Response response;
  response.headers = {{"Content-Type", "application/json"}};
  response.body = body;
  return response;
}

// With a valid newer manifest behind a 404 or 500, the refusal can only come from the status code.
Response status(int code, const std::string& body = "") {
  Response response;
  response.status = code;
  response.body = body;
  return response;
}

// The release's digest as the manifest gives it, and as the offer carries it.
const std::string MANIFEST_DIGEST = "ABCdef12" + std::string(56, '3');
// Eight letters and digits plus 56 threes make 64 characters, the length of a SHA-256 in hex. Only
// letter case differs from MANIFEST_DIGEST, so comparing with this value fails unless the checker
// lower-cased the digest.
const std::string OFFER_DIGEST = "abcdef12" + std::string(56, '3');

const std::string NEWER =
    R"({"version":"0.3.1","url":"https://dl.test/tolvi-0.3.1.tar.gz","sha256":")" +
    MANIFEST_DIGEST + R"("})";

TEST(CheckForUpdate, OffersANewerReleaseAndNothingElse) {
  LoopbackServer server;
  struct Case {
    const char* name;
    Response response;
    std::optional<UpdateStatus> offer;
  };
  const UpdateStatus expected{"0.3.1", "https://dl.test/tolvi-0.3.1.tar.gz", OFFER_DIGEST,
                              UpdatePhase::Available, false};
  // A refused manifest and an error status look alike to the caller: no offer. 0.3 is not newer
  // than 0.3.0, because a version that is only the beginning of another sorts before it.
  const Case cases[] = {
      {"newer", json(NEWER), expected},
      {"newer as an array",
       json(R"(["0.3.1","https://dl.test/tolvi-0.3.1.tar.gz",")" +
            tolvi::ascii_lower(MANIFEST_DIGEST) + R"("])"),
       expected},
      {"newer with other members",
       json(R"({"notes":"x","version":"0.3.1","url":"https://dl.test/tolvi-0.3.1.tar.gz",)"
            R"("sha256":")" +
            OFFER_DIGEST + R"(","channel":{"beta":true}})"),
       expected},
      {"equal", json(R"({"version":"0.3.0","url":"u","sha256":"s"})"), std::nullopt},
      {"shorter equal", json(R"({"version":"0.3","url":"u","sha256":"s"})"), std::nullopt},
      {"older", json(R"({"version":"0.2.9","url":"u","sha256":"s"})"), std::nullopt},
      {"404", status(404, NEWER), std::nullopt},
      {"500", status(500, NEWER), std::nullopt},
      {"not JSON", json("<html>maintenance</html>"), std::nullopt},
      {"empty", json(""), std::nullopt},
      {"version is a number", json(R"({"version":1,"url":"u","sha256":"s"})"), std::nullopt},
      {"redirected", redirect(302, "/newer"), expected},
  };
  // The redirected case ends at this path, so it has to be served before the loop starts.
  server.set("/newer", json(NEWER));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = std::string("/case/") + c.name;
    std::replace(path.begin(), path.end(), ' ', '-');
    server.set(path, c.response);
    // The test program does not run from an install place: install is false.
    EXPECT_EQ(c.offer, tolvi::check_for_update(server.url(path), test_options()));
  }
  // Nothing is expected to listen on port 1, so the connection itself fails; that too has to end
  // as an empty result.
  EXPECT_EQ(std::nullopt, tolvi::check_for_update("http://127.0.0.1:1/x.json", test_options()));
}

TEST(CheckForUpdate, ReadsAManifestOfTenMebibytesAndNoLonger) {
  LoopbackServer server;
  std::string body = NEWER;
  // JSON allows blanks after the document, so the padding leaves the manifest valid and only its
  // length is tested: 10 * 1024 * 1024 = 10485760 bytes pass, one blank more does not.
  body.resize(10 * 1024 * 1024, ' ');
  server.set("/at-limit", json(body));
  server.set("/over-limit", json(body + " "));
  EXPECT_TRUE(tolvi::check_for_update(server.url("/at-limit"), test_options()).has_value());
  EXPECT_FALSE(tolvi::check_for_update(server.url("/over-limit"), test_options()).has_value());
}

// One server path gets a new answer between checks. The callback runs after each check and decides
// whether another follows, so a failed check has to come back to it instead of leaving the loop.
TEST(RunUpdateChecks, EveryCheckStandsAloneAndFailuresDoNotEndTheLoop) {
  LoopbackServer server;
  Response stalled;
  stalled.stall = true;
  // What the server answers at each check, in order.
  const std::vector<Response> answers = {status(500), stalled, json(NEWER), status(404),
                                         json(NEWER)};
  const std::string path = "/desktop-linux-x86_64.json";
  server.set(path, answers[0]);
  auto queue = std::make_shared<tolvi::EventQueue<tolvi::AppEvent>>([] {});
  tolvi::HttpOptions options = test_options();
  // The stalled response would hold its check open; a one-second speed window makes that check
  // give up soon, so the loop reaches the third answer.
  options.min_speed_window = std::chrono::seconds(1);
  // Counts the answers already put in place, hence the start at 1. Four callback calls raise it to
  // 5 and return true; the fifth finds it equal to answers.size() and ends the loop after five
  // checks.
  std::size_t checks = 1;
  tolvi::run_update_checks(tolvi::AppReports{tolvi::AppSender(queue)}.updates().offer_changed,
                           server.url(path), options, [&] {
                             if (checks == answers.size()) return false;
                             server.set(path, answers[checks++]);
                             return true;
                           });
  EXPECT_EQ(answers.size(), server.requests().size());
  std::vector<tolvi::AppEvent> events;
  while (std::optional<tolvi::AppEvent> event = queue->pop()) events.push_back(*event);
  // The third and fifth answers are the same manifest and both are reported: the loop does not
  // hold back an offer it has sent before.
  const tolvi::AppEvent offer = tolvi::event::UpdateChanged{UpdateStatus{
      "0.3.1", "https://dl.test/tolvi-0.3.1.tar.gz", OFFER_DIGEST, UpdatePhase::Available, false}};
  EXPECT_EQ((std::vector<tolvi::AppEvent>{offer, offer}), events);
}

TEST(RunUpdateChecks, OfferToALoopThatEndedIsDropped) {
  LoopbackServer server;
  server.set("/m.json", json(NEWER));
  auto queue = std::make_shared<tolvi::EventQueue<tolvi::AppEvent>>([] {});
  queue->close();
  int checks = 0;
  // The condition is true after the first check and false after the second, which gives two
  // requests. A closed queue drops the offers but does not end the loop; the callback does.
  tolvi::run_update_checks(tolvi::AppReports{tolvi::AppSender(queue)}.updates().offer_changed,
                           server.url("/m.json"), test_options(), [&] { return ++checks < 2; });
  EXPECT_EQ(2u, server.requests().size());
  EXPECT_TRUE(queue->empty());
}

/// Runs the probe once and returns what it printed (first line).
std::optional<std::string> probe_output(const Sandbox& sandbox, const std::string& executable,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& env) {
  Probe probe(sandbox, executable, arguments, env);
  std::optional<std::string> line = probe.read_line();
  EXPECT_EQ(0, probe.wait_exit());
  return line;
}

TEST(Checker, InstallFlagSaysWhetherTheShellCanReplaceItself) {
  LoopbackServer server;
  server.set("/m.json", json(NEWER));
  // Four fields separated by tabs: the word offer, the state as JSON, the address and the digest.
  // The %s is a marker that the lambda below replaces, not a printf format.
  const std::string offer_line =
      "offer\t{\"version\":\"0.3.1\",\"install\":%s,\"state\":"
      "\"available\"}\thttps://dl.test/tolvi-0.3.1.tar.gz\t" +
      OFFER_DIGEST;
  const auto expected = [&offer_line](bool install) {
    std::string line = offer_line;
    line.replace(line.find("%s"), 2, install ? "true" : "false");
    return line;
  };
  Sandbox sandbox;
  const std::string installed = sandbox.install_probe();
  const std::string elsewhere = sandbox.install_probe(sandbox.home() + "/bin/tolvi");
  // The link lies outside the install place but points into it. The flag expected for it is true,
  // so the resolved path has to count, not the one used to start the program.
  const std::string linked = sandbox.root() + "/link-to-tolvi";
  std::filesystem::create_symlink(installed, linked);
  // This PATH has sh, tar and gzip but no test, so that one absent command is what turns the flag
  // to false.
  const std::string no_test = "PATH=" + sandbox.bin_with({"sh", "tar", "gzip"});

  struct Case {
    const char* name;
    std::string executable;
    std::vector<std::string> env;
    bool install;
  };
  const Case cases[] = {
      {"installed", installed, sandbox.environment(), true},
      {"through a link elsewhere", linked, sandbox.environment(), true},
      {"HOME with a trailing slash", installed,
       sandbox.environment({"HOME=" + sandbox.home() + "/"}), true},
      {"elsewhere", elsewhere, sandbox.environment(), false},
      {"other HOME", installed, sandbox.environment({"HOME=" + sandbox.outside()}), false},
      {"no test command", installed, sandbox.environment({no_test}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expected(c.install),
              probe_output(sandbox, c.executable, {"check", server.url("/m.json")}, c.env));
  }
  EXPECT_EQ("", read_file(sandbox.stderr_file()));
}

TEST(Checker, StartsWithTheAddressFromTheEnvironment) {
  LoopbackServer server;
  const std::string path = std::string("/releases/desktop-linux-") + TOLVI_BUILD_ARCH + ".json";
  server.set(path, json(NEWER));
  Sandbox sandbox;
  const std::string installed = sandbox.install_probe();
  // The base address ends in two slashes. They have to be removed before the file name is added,
  // or the request would go to /releases///desktop-linux-... and the target comparison below would
  // fail.
  const std::optional<std::string> line =
      probe_output(sandbox, installed, {"checker"},
                   sandbox.environment({"TOLVI_UPDATE_URL=" + server.url("/releases//")}));
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->starts_with("offer\t{\"version\":\"0.3.1\",\"install\":true,")) << *line;
  ASSERT_EQ(1u, server.requests().size());
  EXPECT_EQ(path, server.requests()[0].target);
  EXPECT_EQ("", read_file(sandbox.stderr_file()));
}

TEST(Checker, UsesTheProxyFromTheEnvironment) {
  LoopbackServer proxy;
  // A client sends an HTTP proxy the whole address as request target, so the answer is registered
  // under the full URL. Names under .invalid do not resolve, so a direct request could not
  // succeed.
  proxy.set("http://release.invalid/desktop.json", json(NEWER));
  Sandbox sandbox;
  const std::string installed = sandbox.install_probe();
  // Upper-case HTTP_PROXY, which some clients do not read for http.
  const std::optional<std::string> line =
      probe_output(sandbox, installed, {"check", "http://release.invalid/desktop.json"},
                   sandbox.environment({"HTTP_PROXY=" + proxy.origin()}));
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->starts_with("offer\t")) << *line;
  ASSERT_EQ(1u, proxy.requests().size());
  EXPECT_EQ("release.invalid", proxy.requests()[0].headers["host"]);
}

// The plain and the TLS server hold the same manifest, so the cases differ only in the schemes met
// on the way. Going from http up to https is allowed; going from https down to http yields no
// offer.
TEST(CheckForUpdate, ManifestAskedForOverHttpsIsReadOverHttpsOnly) {
  Sandbox sandbox;
  HttpsToHttpRedirect downgrading(sandbox.root(), "/desktop.json", Response{});
  tolvi::HttpOptions options = test_options();
  // Makes the test certificate trusted. Otherwise the last case would fail in the handshake and
  // pass the test without ever reaching the redirect.
  options.root_certificates = downgrading.certificate_pem();

  LoopbackServer& plain = downgrading.plain();
  // The archive itself may be named with an http address.
  const std::string archive = plain.url("/tolvi-0.3.1.tar.gz");
  const std::string manifest =
      R"({"version":"0.3.1","url":")" + archive + R"(","sha256":")" + OFFER_DIGEST + R"("})";
  plain.set("/desktop.json", json(manifest));
  const UpdateStatus offer{"0.3.1", archive, OFFER_DIGEST, UpdatePhase::Available, false};
  TlsServer direct(downgrading.certificate_file(), downgrading.key_file(), json(manifest));
  plain.set("/to-https", redirect(302, direct.origin() + "/desktop.json"));

  struct Case {
    const char* name;
    std::string url;
    std::optional<UpdateStatus> offer;
  };
  const Case cases[] = {
      {"https", direct.origin() + "/desktop.json", offer},
      {"http", plain.url("/desktop.json"), offer},
      {"http redirected to https", plain.url("/to-https"), offer},
      {"https redirected to http", downgrading.start_url(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.offer, tolvi::check_for_update(c.url, options));
  }
  // The refused redirect was never followed; another request may follow it.
  const auto manifest_requests = [&plain] {
    const std::vector<Request> requests = plain.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const Request& request) { return request.path == "/desktop.json"; });
  };
  // The one request comes from the plain http case. The case redirected to https asked this server
  // for /to-https, which is not counted.
  EXPECT_EQ(1, manifest_requests());
  // The general download follows the same redirect with the same options, which shows that the
  // redirect works and the refusal belongs to the update check.
  const tolvi::Expected<std::string> followed =
      tolvi::http_get_text(downgrading.start_url(), 1024, options);
  ASSERT_TRUE(followed.has_value()) << followed.error();
  EXPECT_EQ(manifest, *followed);
  EXPECT_EQ(2, manifest_requests());
}

}  // namespace
}  // namespace update_test
