#pragma once

// An HTTP/1.1 server on 127.0.0.1 that runs on threads of the test process:
// the test pages of the end-to-end tests, the release server or a forward
// proxy of the updater's tests, the archive of the download benchmark.
// Every response closes its connection.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

struct HttpRequest {
  std::string method;
  /// As sent: a path and query, an absolute address (through a proxy) or
  /// host:port (CONNECT).
  std::string target;
  std::string path;  // percent-decoded, without the query
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  HttpResponse() = default;
  HttpResponse(int status_code, std::string type,
               std::vector<std::pair<std::string, std::string>> header_lines, std::string text)
      : status(status_code),
        content_type(std::move(type)),
        headers(std::move(header_lines)),
        body(std::move(text)) {}

  int status = 200;
  /// Sent as Content-Type unless empty.
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// Send the headers and this many bytes of the body, then nothing more
  /// until the server stops.
  std::optional<std::size_t> stall_after;
  /// Send nothing at all until the server stops.
  bool stall = false;
  /// Close the connection at once without an answer, as a server that
  /// crashed on the request does.
  bool hang_up = false;
  /// Send the headers and this many bytes of the body, then close.
  std::optional<std::size_t> truncate_after;
  /// Send the body (not a body_file) in pieces of `bytes`, pausing for
  /// `pause` after each, until it is sent, the client leaves or the server
  /// stops.
  struct Trickle {
    std::size_t bytes = 1;
    std::chrono::milliseconds pause{0};
  };
  std::optional<Trickle> trickle;
  /// Send the body (not a body_file) over and over without a Content-Length,
  /// until the client leaves or the server stops.
  bool endless = false;
  /// The body is this file instead, sent by the kernel (sendfile) without a
  /// copy in this process.
  std::optional<std::filesystem::path> body_file;
};

/// A redirect with `status` to `location`.
HttpResponse redirect(int status, const std::string& location);

/// Answers one request; runs on a connection thread of the server.
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

/// A listening TCP socket on 127.0.0.1 on `port`, or on a port the system
/// picks when it is 0, with close-on-exec; stores the port. Throws std::runtime_error on failure.
int listen_on_loopback(std::uint16_t& port, int backlog = 64);

class LoopbackHttpServer {
 public:
  /// Listens on 127.0.0.1 on `port`, or on a port the system picks when it
  /// is 0; throws on failure. `handler` answers what no fixed response of
  /// set() answers; without one, the fallback (else 404) does.
  explicit LoopbackHttpServer(HttpHandler handler = {}, std::uint16_t port = 0);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:PORT", without a trailing "/".
  std::string origin() const;
  /// origin() + path.
  std::string url(const std::string& path) const;

  /// Answers requests whose target is exactly `target` with `response`.
  void set(const std::string& target, HttpResponse response);
  /// Answers requests that nothing else answers (else 404).
  void set_fallback(HttpResponse response);
  /// Every complete request received so far, oldest first.
  std::vector<HttpRequest> requests() const;

 private:
  void accept_loop();
  void serve(int fd);
  HttpResponse answer(const HttpRequest& request);
  void wait_until_stopping();
  /// Waits for `pause`; false when the server stops meanwhile.
  bool pause_unless_stopping(std::chrono::milliseconds pause);
  bool send_trickle(int fd, const std::string& body, std::size_t size,
                    const HttpResponse::Trickle& trickle);
  bool send_endless(int fd, const std::string& body);

  HttpHandler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool is_stopping_ = false;
  std::map<std::string, HttpResponse> fixed_;
  std::optional<HttpResponse> fallback_;
  std::vector<HttpRequest> requests_;
  std::set<int> open_fds_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

/// A decimal count as in Content-Length; nullopt for anything else.
std::optional<std::size_t> parse_count(const std::string& text);
/// Decodes %XX escapes (and "+" as a space, as in form data).
std::string percent_decode(const std::string& text);
/// Encodes everything but unreserved characters as %XX.
std::string percent_encode(const std::string& text);

}  // namespace test_support
