#pragma once

// A small HTTP/1.1 server on 127.0.0.1 that runs on threads of the test
// process: the release server, or a forward proxy, for the updater's tests.
// Every response closes its connection.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace update_test {

struct Request {
  std::string method;
  /// As sent: a path, an absolute address (through a proxy) or host:port.
  std::string target;
  /// Header lines as sent, names in lower case.
  std::map<std::string, std::string> headers;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// Send the headers and this many bytes of the body, then nothing more
  /// until the server stops.
  std::optional<std::size_t> stall_after;
  /// Send nothing at all until the server stops.
  bool stall = false;
  /// Send the headers and this many bytes of the body, then close.
  std::optional<std::size_t> truncate_after;
};

Response redirect(int status, const std::string& location);

class LoopbackServer {
 public:
  /// Listens on 127.0.0.1 on a port the system picks; throws on failure.
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:PORT".
  std::string origin() const;
  /// origin() + path.
  std::string url(const std::string& path) const;

  /// Answers requests whose target is exactly `target`.
  void set(const std::string& target, Response response);
  /// Answers requests whose target has no route of its own (else 404).
  void set_fallback(Response response);
  /// Every request received so far, oldest first.
  std::vector<Request> requests() const;

 private:
  void accept_loop();
  void serve(int fd);
  Response answer(const Request& request);
  bool wait_until_stopping();

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool is_stopping_ = false;
  std::map<std::string, Response> routes_;
  std::optional<Response> fallback_;
  std::vector<Request> requests_;
  std::set<int> open_fds_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace update_test
