// The HTTP client of the updater against loopback servers: statuses,
// redirects, proxies from the environment, the built-in roots, stalled
// servers, connections not made in time, deadlines, and bodies in pieces as
// sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "../update/update_helpers.h"
#include "base/unique_fd.h"
#include "net/root_certificates.h"
#include "support/tls_server.h"

namespace update_test {
namespace {

using test_support::ScopedEnv;
using tolvi::http_get;

/// What a request delivered: its error, the body and the largest piece.
struct Fetched {
  // Empty when the request succeeded, so tests compare it with nullopt or with the exact text.
  std::optional<std::string> error;
  std::string body;
  std::size_t largest_piece = 0;
};

// Runs one request and gathers its pieces. The receiver accepts each piece, so an error comes from
// the request and not from here. The body is kept beside the error, which lets tests see what had
// arrived before a failure.
Fetched fetch(const std::string& url, const tolvi::HttpOptions& options) {
  Fetched fetched;
  const tolvi::Expected<void> got = http_get(
      url,
      [&fetched](std::string_view piece) -> tolvi::Expected<void> {
        fetched.body.append(piece);
        fetched.largest_piece = std::max(fetched.largest_piece, piece.size());
        return {};
      },
      options);
  if (!got) fetched.error = got.error();
  return fetched;
}

/// What a download delivered: its error, or the archive's digest.
TEST(HttpGet, StatusesFrom400To599FailWithoutDeliveringTheBody) {
  struct Case {
    int status;
    bool succeeds;
  };
  // The limits of failure are 400 and 599. The 300 and 399 answers are given no Location here, so
  // they end the request with their own body instead of leading on.
  const Case cases[] = {{200, true},  {201, true},  {203, true},  {299, true},  {300, true},
                        {399, true},  {400, false}, {401, false}, {404, false}, {418, false},
                        {499, false}, {500, false}, {503, false}, {599, false}};
  LoopbackServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Response response;
    response.status = c.status;
    response.body = "body of " + std::to_string(c.status);
    const std::string path = "/status/" + std::to_string(c.status);
    server.set(path, response);
    const Fetched fetched = fetch(server.url(path), test_options());
    if (c.succeeds) {
      EXPECT_EQ(std::nullopt, fetched.error);
      EXPECT_EQ(response.body, fetched.body);
    } else {
      // The server did send a body, so the empty result below shows that it was withheld from the
      // receiver.
      EXPECT_EQ("HTTP status " + std::to_string(c.status) + " for " + server.url(path),
                fetched.error);
      EXPECT_EQ("", fetched.body);
    }
  }
}

TEST(HttpGet, EmptySuccessfulBodyIsNoError) {
  LoopbackServer server;
  server.set("/empty", Response{});
  const Fetched fetched = fetch(server.url("/empty"), test_options());
  EXPECT_EQ(std::nullopt, fetched.error);
  EXPECT_EQ("", fetched.body);
}

TEST(HttpGet, FollowsRedirectsAndDeliversOnlyTheFinalBody) {
  LoopbackServer server;
  // A second server on its own port makes some redirects leave the first origin; both serve the
  // same final body.
  LoopbackServer other;
  Response final_body;
  final_body.body = "the release";
  other.set("/final", final_body);
  server.set("/final", final_body);
  server.set("/301", redirect(301, other.url("/final")));
  server.set("/302", redirect(302, "/final"));
  // A relative Location is resolved against the address that sent it, so "final" from /303 becomes
  // /final. The entry for /307 adds a chain: /307, then /302, then /final.
  server.set("/303", redirect(303, "final"));
  server.set("/307", redirect(307, "/302"));
  server.set("/308", redirect(308, other.url("/final")));
  for (const char* path : {"/301", "/302", "/303", "/307", "/308"}) {
    SCOPED_TRACE(path);
    const Fetched fetched = fetch(server.url(path), test_options());
    EXPECT_EQ(std::nullopt, fetched.error);
    EXPECT_EQ("the release", fetched.body);
  }
  // A 404 after a redirect fails like any other.
  server.set("/to-missing", redirect(302, "/missing"));
  // The error names the address that answered 404, not the one first asked for.
  EXPECT_EQ("HTTP status 404 for " + server.url("/missing"),
            fetch(server.url("/to-missing"), test_options()).error);
}

TEST(HttpGet, StopsAfterTenRedirectsAndRefusesOtherSchemes) {
  LoopbackServer server;
  Response final_body;
  final_body.body = "end";
  server.set("/hop0", final_body);
  // Hop N needs N redirects to reach /hop0. Starting at /hop10 takes ten, the most allowed; /hop11
  // needs one more and fails.
  for (int hop = 1; hop <= 11; ++hop) {
    server.set("/hop" + std::to_string(hop), redirect(302, "/hop" + std::to_string(hop - 1)));
  }
  EXPECT_EQ("end", fetch(server.url("/hop10"), test_options()).body);
  const Fetched too_many = fetch(server.url("/hop11"), test_options());
  EXPECT_EQ("more than 10 redirects", too_many.error);
  EXPECT_EQ("", too_many.body);

  server.set("/to-file", redirect(302, "file:///etc/passwd"));
  const Fetched to_file = fetch(server.url("/to-file"), test_options());
  EXPECT_TRUE(to_file.error.has_value());
  EXPECT_EQ("", to_file.body);
  // These cannot start a request either: other schemes, an empty address and a path without a
  // host. Only the presence of an error is checked, not its wording.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "", "/desktop.json"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(fetch(url, test_options()).error.has_value());
  }
}

TEST(HttpGet, TakesTheProxyFromTheEnvironment) {
  LoopbackServer origin;
  LoopbackServer proxy;
  Response from_origin;
  from_origin.body = "from origin";
  origin.set("/manifest.json", from_origin);
  Response from_proxy;
  from_proxy.body = "from proxy";
  // The proxy gives this answer to targets it has no entry for, so the body alone tells which
  // server was reached.
  proxy.set_fallback(from_proxy);
  const std::string proxy_address = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::string proxy_bare = "127.0.0.1:" + std::to_string(proxy.port());
  const std::string url = origin.url("/manifest.json");

  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    bool via_proxy;
  };
  const Case cases[] = {
      {"no variables", {}, false},
      {"HTTP_PROXY", {{"HTTP_PROXY", proxy_address}}, true},
      {"http_proxy", {{"http_proxy", proxy_address}}, true},
      {"ALL_PROXY", {{"ALL_PROXY", proxy_address}}, true},
      {"all_proxy without scheme", {{"all_proxy", proxy_bare}}, true},
      {"HTTPS_PROXY is not for http", {{"HTTPS_PROXY", proxy_address}}, false},
      {"https_proxy is not for http", {{"https_proxy", proxy_address}}, false},
      {"NO_PROXY host", {{"HTTP_PROXY", proxy_address}, {"NO_PROXY", "127.0.0.1"}}, false},
      {"no_proxy star", {{"ALL_PROXY", proxy_address}, {"no_proxy", "*"}}, false},
      {"NO_PROXY other host", {{"HTTP_PROXY", proxy_address}, {"NO_PROXY", "other.test"}}, true},
  };
  // The proxy's request log grows over the whole table, so the expected size is a running count. A
  // direct case that touched the proxy would upset the count of the next proxied one.
  std::size_t proxied = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fetched fetched = fetch(url, test_options(c.vars));
    EXPECT_EQ(std::nullopt, fetched.error);
    EXPECT_EQ(c.via_proxy ? "from proxy" : "from origin", fetched.body);
    if (c.via_proxy) {
      ++proxied;
      ASSERT_EQ(proxied, proxy.requests().size());
      // A request through an http proxy carries the whole address as its target, not just the
      // path.
      EXPECT_EQ(url, proxy.requests().back().target);
    }
  }

  // An https address goes through HTTPS_PROXY as a tunnel; this proxy refuses
  // it, and the request fails without reaching the address.
  const std::size_t before = proxy.requests().size();
  Response refused;
  refused.status = 403;
  // A CONNECT request has host and port as its target, so the refusal is filed under that key. The
  // 403 denies the tunnel before any TLS begins.
  proxy.set("127.0.0.1:1", refused);
  const Fetched tunnelled =
      fetch("https://127.0.0.1:1/manifest.json", test_options({{"HTTPS_PROXY", proxy_address}}));
  EXPECT_TRUE(tunnelled.error.has_value());
  ASSERT_EQ(before + 1, proxy.requests().size());
  EXPECT_EQ("CONNECT", proxy.requests().back().method);
  EXPECT_EQ("127.0.0.1:1", proxy.requests().back().target);
}

TEST(HttpGet, RedirectGetsTheProxyOfItsNewAddress) {
  LoopbackServer origin;
  LoopbackServer proxy;
  Response final_body;
  final_body.body = "direct";
  origin.set("/final", final_body);
  // Through the proxy, the first address redirects to one the proxy must not
  // be used for.
  proxy.set("http://release.invalid/start", redirect(302, origin.url("/final")));
  const Fetched fetched =
      fetch("http://release.invalid/start",
            test_options({{"http_proxy", proxy.origin()}, {"no_proxy", "127.0.0.1"}}));
  EXPECT_EQ(std::nullopt, fetched.error);
  EXPECT_EQ("direct", fetched.body);
  // One request at each server: the proxy saw the first address and not the second.
  EXPECT_EQ(1u, proxy.requests().size());
  EXPECT_EQ(1u, origin.requests().size());
}

TEST(HttpGet, TrustsTheBuiltInRootsOnly) {
  Sandbox sandbox;
  const std::string certificate = sandbox.root() + "/server.pem";
  const std::string key = sandbox.root() + "/server.key";
  ASSERT_TRUE(make_test_certificate(certificate, key));
  TlsServer server(certificate, key, "secret release");
  const std::string url = server.origin() + "/manifest.json";

  const Fetched with_builtin = fetch(url, test_options());
  // A success here would leave no error to compare with below, so the test stops at once.
  ASSERT_TRUE(with_builtin.error.has_value());
  EXPECT_EQ("", with_builtin.body);
  {
    // No variable that TLS libraries read brings the system's or another
    // store into play.
    ScopedEnv file("SSL_CERT_FILE", certificate);
    ScopedEnv dir("SSL_CERT_DIR", sandbox.root());
    ScopedEnv bundle("CURL_CA_BUNDLE", certificate);
    const Fetched with_env = fetch(url, test_options());
    // An equal error text shows that the variables changed nothing, not merely that the request
    // failed again.
    EXPECT_EQ(with_builtin.error, with_env.error);
    EXPECT_EQ("", with_env.body);
  }

  // The same request trusting the server's own certificate succeeds, so the
  // failures above are the verification and nothing else.
  const std::string pem = read_file(certificate);
  tolvi::HttpOptions trusting = test_options();
  // Replaces the built-in roots for this request with the server's own certificate.
  trusting.root_certificates = pem;
  const Fetched trusted = fetch(url, trusting);
  EXPECT_EQ(std::nullopt, trusted.error);
  EXPECT_EQ("secret release", trusted.body);
  EXPECT_EQ(1, server.handshakes());  // only the trusting client completed one
}

TEST(RootCertificates, AreTheMozillaListInPem) {
  const std::string_view roots = tolvi::assets::ROOT_CERTIFICATES;
  ASSERT_TRUE(roots.starts_with("-----BEGIN CERTIFICATE-----"));
  Sandbox sandbox;
  const std::string file = sandbox.root() + "/roots.pem";
  write_file(file, std::string(roots));
  // GLib parses the PEM file and returns a list whose certificates belong to the caller. A null
  // list means that the parse failed.
  GList* list = g_tls_certificate_list_new_from_file(file.c_str(), nullptr);
  ASSERT_NE(nullptr, list);
  int certificates = 0;
  bool has_isrg_root = false;
  for (GList* item = list; item != nullptr; item = item->next) {
    ++certificates;
    // The subject name is a newly allocated string, released by the smart pointer at the end of
    // each round. It can be null, hence the check before the search.
    const tolvi::GCharPtr name(
        g_tls_certificate_get_subject_name(static_cast<GTlsCertificate*>(item->data)));
    if (name && std::string_view(name.get()).find("ISRG Root X1") != std::string_view::npos) {
      has_isrg_root = true;
    }
  }
  // Releases the certificates together with the list nodes. It comes before the expectations,
  // which need only the two results.
  g_list_free_full(list, g_object_unref);
  EXPECT_GT(certificates, 100);
  EXPECT_TRUE(has_isrg_root);
}

TEST(HttpGet, StalledServerDelaysOnlyTheRequestsOwnThread) {
  LoopbackServer server;
  Response silent;
  silent.stall = true;
  server.set("/silent", silent);
  Response halfway;
  halfway.body = std::string(1000, 'x');
  halfway.stall_after = 100;
  server.set("/halfway", halfway);
  tolvi::HttpOptions options = test_options();
  // The window sets how long a silent server is tolerated, so one second keeps both stalls short.
  options.min_speed_window = std::chrono::seconds(1);

  const Fetched no_answer = fetch(server.url("/silent"), options);
  EXPECT_TRUE(no_answer.error.has_value());
  EXPECT_EQ("", no_answer.body);
  const Fetched stalled_body = fetch(server.url("/halfway"), options);
  EXPECT_TRUE(stalled_body.error.has_value());
  // The 100 bytes sent before the stall were passed on as they came. A failed request may
  // therefore leave a partial body with the receiver, which has to discard it.
  EXPECT_EQ(std::string(100, 'x'), stalled_body.body);
}

TEST(HttpGet, BodyArrivesInPiecesOfAtMost64KiB) {
  LoopbackServer server;
  Response big;
  // The 7 extra bytes keep the length from being a multiple of 64 KiB, so the transfer ends on a
  // short piece.
  big.body = random_bytes(3 * 1024 * 1024 + 7, 42);
  server.set("/big", big);
  const Fetched fetched = fetch(server.url("/big"), test_options());
  EXPECT_EQ(std::nullopt, fetched.error);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of random bytes.
  EXPECT_TRUE(fetched.body == big.body);
  EXPECT_LE(fetched.largest_piece, 65536u);
  EXPECT_GT(fetched.largest_piece, 0u);
}

// The receiver may go on using one piece while the next is being read into the other half of the
// buffer. The test holds on to each view and looks at it again when the following piece arrives.
TEST(HttpGet, AlternatingHalvesLeaveEachPieceIntactUntilTheNextOneIsTaken) {
  LoopbackServer server;
  Response big;
  big.body = random_bytes(1024 * 1024 + 3, 11);
  server.set("/big", big);
  std::vector<char> buffer(tolvi::HTTP_BUFFER_BYTES);
  const std::string_view whole(buffer.data(), buffer.size());
  std::string body;
  std::string_view previous;
  std::string previous_copy;
  std::size_t pieces = 0;
  bool intact = true;
  bool inside_and_apart = true;
  const tolvi::Expected<void> got = tolvi::http_get_alternating(
      server.url("/big"), buffer,
      [&](std::string_view piece) -> tolvi::Expected<void> {
        ++pieces;
        // The view still points into the buffer while the copy was taken on arrival. If reading
        // the new piece had written over the old one, the two would differ. On the first call both
        // are empty and equal.
        intact = intact && previous == previous_copy;
        const bool inside = piece.data() >= whole.data() &&
                            piece.data() + piece.size() <= whole.data() + whole.size();
        // Two pieces are apart when one ends at or before the start of the other. The first piece
        // has no predecessor and passes.
        const bool apart = previous.empty() || piece.data() + piece.size() <= previous.data() ||
                           previous.data() + previous.size() <= piece.data();
        // Results are gathered in flags and checked once after the transfer, so a fault does not
        // report itself for every piece.
        inside_and_apart = inside_and_apart && inside && apart && piece.size() <= buffer.size() / 2;
        body.append(piece);
        // The view is kept without copying, because the bytes in the buffer are what the next call
        // has to examine.
        previous = piece;
        previous_copy = std::string(piece);
        return {};
      },
      test_options());
  // The streamed text is evaluated only when the expectation fails, so error() is not read from a
  // success.
  EXPECT_TRUE(got.has_value()) << got.error();
  EXPECT_TRUE(body == big.body);
  // 32 pieces for 1 MiB and 3 bytes means an average of about 32 KiB or less.
  EXPECT_GE(pieces, 32u);
  EXPECT_TRUE(intact);
  EXPECT_TRUE(inside_and_apart);
}

TEST(HttpGet, FailsWhenTheLastWindowBringsLessThanTheMinimumSpeed) {
  LoopbackServer server;
  // 100 bytes per second: data keeps coming, but too little of it.
  Response trickle;
  trickle.body = std::string(100 * 1024, 't');
  // 10 bytes every 100 ms bring about 200 bytes in the 2 s window, where 2048 are required.
  trickle.trickle = Response::Trickle{10, std::chrono::milliseconds(100)};
  server.set("/trickle", trickle);
  // About 10 KiB per second, ten times the minimum, over more than a window.
  Response steady;
  steady.body = std::string(24 * 1024, 's');
  // 24 KiB in pieces of 2048 bytes makes 12 pieces, 200 ms apart, so the transfer lasts a little
  // over two seconds.
  steady.trickle = Response::Trickle{2048, std::chrono::milliseconds(200)};
  server.set("/steady", steady);
  tolvi::HttpOptions options = test_options();
  options.min_bytes_per_second = 1024;
  options.min_speed_window = std::chrono::seconds(2);

  const Fetched slow = fetch(server.url("/trickle"), options);
  EXPECT_EQ("less than 1024 bytes per second over 2 s", slow.error);
  EXPECT_FALSE(slow.body.empty());
  // What was delivered before the failure is an unaltered beginning of the body.
  EXPECT_TRUE(trickle.body.starts_with(slow.body));
  // A shorter window makes the steady transfer span more than one of them, so the speed is judged
  // at least once before it ends.
  options.min_speed_window = std::chrono::seconds(1);
  const Fetched enough = fetch(server.url("/steady"), options);
  EXPECT_EQ(std::nullopt, enough.error);
  EXPECT_TRUE(enough.body == steady.body);
}

TEST(HttpGet, FailsAtItsDeadlineAboveTheMinimumSpeed) {
  LoopbackServer server;
  // 2560 bytes per second, above the floor of 1024 in every window, for
  // 4.8 s; the redirect before it counts towards the deadline too.
  Response trickle;
  trickle.body = std::string(12 * 1024, 't');
  trickle.trickle = Response::Trickle{512, std::chrono::milliseconds(200)};
  server.set("/trickle", trickle);
  server.set("/moved", redirect(302, server.url("/trickle")));
  tolvi::HttpOptions options = test_options();
  options.connect_timeout = std::chrono::seconds(1);
  options.min_bytes_per_second = 1024;
  options.min_speed_window = std::chrono::seconds(2);

  struct Case {
    const char* name;
    std::function<std::optional<std::string>(tolvi::HttpOptions)> request;
    // When this is nullopt, http_get_text derives the deadline from the bound on the text and the
    // minimum average speed.
    std::optional<std::chrono::seconds> deadline;
    std::string error;
  };
  const Case cases[] = {
      {"a deadline of the request's own",
       [&](tolvi::HttpOptions o) { return fetch(server.url("/moved"), o).error; },
       std::chrono::seconds(2), "not finished within 2 s"},
      // The manifest's rule: 20 KiB at 10 KiB per second, and 1 s to connect.
      {"the deadline of a text's bound",
       [&](tolvi::HttpOptions o) {
         o.min_average_bytes_per_second = 10 * 1024;
         const tolvi::Expected<std::string> text =
             tolvi::http_get_text(server.url("/moved"), 20 * 1024, o);
         // Success turns into nullopt, which matches neither expected error, so a request that
         // finishes in time fails the case.
         return text ? std::nullopt : std::optional<std::string>(text.error());
       },
       std::nullopt, "not finished within 3 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy for each case leaves options without a deadline, which the unlimited request after
    // the loop depends on.
    tolvi::HttpOptions with = options;
    with.deadline = c.deadline;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.error, c.request(with));
    const auto took = std::chrono::steady_clock::now() - start;
    // Both deadlines lie within these limits. The lower one rules out an early failure for another
    // reason, the upper one a deadline noticed far too late.
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(6));
  }
  // Without a deadline the same request runs to its end.
  EXPECT_EQ(std::nullopt, fetch(server.url("/moved"), options).error);
  // A deadline given is kept; none given comes from the bound.
  options.deadline = std::chrono::seconds(7);
  // The bound of 1 GiB does not replace the 7 s already set.
  EXPECT_EQ(std::chrono::seconds(7), tolvi::with_body_deadline(options, 1 << 30).deadline);
  EXPECT_EQ(std::nullopt, tolvi::default_http_options().deadline);
}

TEST(HttpGet, RedirectFromHttpsToHttpIsRefusedWhenTheRequestSaysSo) {
  Sandbox sandbox;
  Response manifest;
  manifest.body = "over http";
  // Joins an https address that redirects to a plain http server, which serves the manifest and
  // records its requests.
  HttpsToHttpRedirect rig(sandbox.root(), "/m.json", manifest);
  tolvi::HttpOptions options = test_options();
  options.root_certificates = rig.certificate_pem();

  options.https_redirects = tolvi::HttpsRedirects::StayHttps;
  const Fetched refused = fetch(rig.start_url(), options);
  EXPECT_EQ("a redirect from https to http: " + rig.target_url(), refused.error);
  EXPECT_EQ("", refused.body);
  // No request reached the http server, so the refusal came before the target was contacted.
  EXPECT_EQ(0u, rig.plain().requests().size());

  options.https_redirects = tolvi::HttpsRedirects::MayLeaveHttps;
  const Fetched followed = fetch(rig.start_url(), options);
  EXPECT_EQ(std::nullopt, followed.error);
  EXPECT_EQ("over http", followed.body);
  EXPECT_EQ(1u, rig.plain().requests().size());
}

TEST(HttpGet, DeliversTheBytesAsSentAndAsksForNoEncoding) {
  // What a web server labels as gzip, as some do with a .tar.gz: the bytes
  // must reach the receiver as they are, since the published digest is theirs.
  Sandbox sandbox;
  write_file(sandbox.root() + "/plain", std::string(4096, 'p'));
  // The -k option keeps the input file and writes plain.gz beside it.
  run_command({"gzip", "-k", sandbox.root() + "/plain"});
  const std::string gzipped = read_file(sandbox.root() + "/plain.gz");
  ASSERT_TRUE(gzipped.starts_with("\x1f\x8b"));
  LoopbackServer server;
  Response labelled;
  labelled.content_type = "application/x-tar";
  labelled.headers = {{"Content-Encoding", "gzip"}};
  labelled.body = gzipped;
  server.set("/release.tar.gz", labelled);
  // And a body larger once decoded than the reader takes: it stays its size.
  Response bomb = labelled;
  bomb.content_type = "application/json";
  server.set("/desktop.json", bomb);

  const Fetched fetched = fetch(server.url("/release.tar.gz"), test_options());
  EXPECT_EQ(std::nullopt, fetched.error);
  EXPECT_TRUE(fetched.body == gzipped);
  ASSERT_EQ(1u, server.requests().size());
  // The test server stores header names in lower case, so a count of zero means the client did not
  // offer to accept any encoding.
  EXPECT_EQ(0u, server.requests()[0].headers.count("accept-encoding"));
  // The bound is exactly the compressed size. Decoding would yield 4096 bytes, far more than a run
  // of one letter takes when compressed, and would exceed it.
  const tolvi::Expected<std::string> text =
      tolvi::http_get_text(server.url("/desktop.json"), gzipped.size(), test_options());
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_TRUE(*text == gzipped);
}

TEST(HttpGet, GivesUpAConnectionNotMadeInTime) {
  // A listener that never accepts: the kernel completes the TCP handshake,
  // and nobody ever answers the TLS one.
  std::uint16_t port = 0;
  // The descriptor has to stay open during the request; a closed listener would refuse the
  // connection at once instead of leaving it waiting.
  const tolvi::UniqueFd silent(test_support::listen_on_loopback(port, 1));
  tolvi::HttpOptions options = test_options();
  options.connect_timeout = std::chrono::seconds(1);
  // With a speed window of ten minutes, only the connect timeout can end the request after one
  // second.
  options.min_speed_window = std::chrono::seconds(600);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/desktop.json";
  const Fetched fetched = fetch(url, options);
  // The TCP connection is made, yet the error speaks of no connection: the TLS handshake counts as
  // part of connecting.
  EXPECT_EQ(
      "Failed to connect to 127.0.0.1 port " + std::to_string(port) + ": no connection within 1 s",
      fetched.error);
  EXPECT_EQ("", fetched.body);
}

}  // namespace
}  // namespace update_test
