#pragma once

// The server of the test pages: the loopback HTTP server of the test-support
// library with two routes through which a test drives the real page in the
// real web view: the page POSTs what it observes to ".../report", and
// long-polls ".../next" for the next JavaScript snippet the test has queued.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback_http_server.h"

namespace e2e {

using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::percent_decode;
using test_support::percent_encode;
using HttpRoute = test_support::HttpHandler;

/// The server. Built-in routes, chosen by the last segment of the path so
/// that pages reach them relative to any directory:
///   POST .../report          the body is stored as one report
///   GET  .../next?doc=ID&received=N
///                            snippet number N (counting from 0) of document
///                            ID as {"seq":n,"code":"..."}, or 204 after a
///                            while without one. The page counts what it has
///                            received, so a snippet whose response was lost
///                            (the page cancelled the poll) is sent again.
///   GET  .../redirect?to=URL 302 to URL
/// Any other GET serves the file of the pages directory named by the last
/// path segment; a last segment without a dot serves "index.html".
class PageServer {
 public:
  /// Listens on 127.0.0.1 on `port`, or on a port the system picks when it
  /// is 0; throws on failure.
  explicit PageServer(std::filesystem::path pages_dir, std::uint16_t port = 0);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::uint16_t port() const { return http_.port(); }
  /// "http://127.0.0.1:PORT", without a trailing "/".
  std::string origin() const { return http_.origin(); }

  /// Answers requests for exactly `path` (any method) with `route`, before
  /// the built-in routes and files.
  void add_route(const std::string& path, HttpRoute route);

  /// Every report the pages have sent, oldest first.
  std::vector<std::string> reports() const;
  /// Waits for a report, received before or during the call, for which
  /// `matches` holds; returns the first such report.
  std::optional<std::string> wait_for_report(const std::function<bool(const std::string&)>& matches,
                                             std::chrono::milliseconds timeout);

  /// Queues a snippet of JavaScript for the document with the given id (the
  /// page chooses its id), or for whichever document polls first when
  /// `document` is empty. Returns the snippet's sequence number.
  std::uint64_t run_in_page(const std::string& js, const std::string& document = "");

  /// Every request received so far, oldest first.
  std::vector<HttpRequest> requests() const { return http_.requests(); }

 private:
  struct Snippet {
    std::uint64_t seq;
    std::string code;
  };

  HttpResponse respond(const HttpRequest& request);
  HttpResponse next_snippet(const HttpRequest& request);
  HttpResponse serve_file(const HttpRequest& request) const;

  std::filesystem::path pages_dir_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, HttpRoute> routes_;
  std::vector<std::string> reports_;
  /// Per document, every snippet ever addressed to it, in order.
  std::map<std::string, std::vector<Snippet>> snippets_;
  /// Snippets for whichever document polls next.
  std::deque<Snippet> unaddressed_;
  std::uint64_t next_seq_ = 1;

  /// Last, so that it stops (and its connection threads end) before the
  /// state above goes.
  test_support::LoopbackHttpServer http_;
};

}  // namespace e2e
