#pragma once

// A loopback HTTP/1.1 server that runs on threads of the test process and
// serves the test pages. Besides files it has two routes through which a test
// drives the real page in the real web view: the page POSTs what it observes
// to ".../report", and long-polls ".../next" for the next JavaScript snippet
// the test has queued. Every response closes its connection.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // percent-decoded, without the query
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// Answers one request; runs on a connection thread of the server.
using HttpRoute = std::function<HttpResponse(const HttpRequest&)>;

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
  /// Listens on 127.0.0.1 on a port the system picks; throws on failure.
  explicit PageServer(std::filesystem::path pages_dir);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:PORT", without a trailing "/".
  std::string origin() const;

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
  std::vector<HttpRequest> requests() const;

 private:
  struct Snippet {
    std::uint64_t seq;
    std::string code;
  };

  void accept_loop();
  void serve_connection(int fd);
  HttpResponse respond(const HttpRequest& request);
  HttpResponse next_snippet(const HttpRequest& request);
  HttpResponse serve_file(const HttpRequest& request) const;

  std::filesystem::path pages_dir_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::set<int> open_connections_;
  std::vector<std::thread> threads_;
  std::map<std::string, HttpRoute> routes_;
  std::vector<std::string> reports_;
  std::vector<HttpRequest> requests_;
  /// Per document, every snippet ever addressed to it, in order.
  std::map<std::string, std::vector<Snippet>> snippets_;
  /// Snippets for whichever document polls next.
  std::deque<Snippet> unaddressed_;
  std::uint64_t next_seq_ = 1;

  std::thread acceptor_;
};

/// Decodes %XX escapes (and "+" as a space, as in form data).
std::string percent_decode(const std::string& text);
/// Encodes everything but unreserved characters as %XX.
std::string percent_encode(const std::string& text);

}  // namespace e2e
