/*
 * Answers HTTP requests on a loopback socket with responses set in advance and logs the requests
 * it could parse. The constructor binds and listens before it starts the acceptor thread, which
 * gives each connection its own thread running serve: read the header, look up the response, send
 * it, close. One mutex guards the routes, the log, the open descriptors and the stop flag that
 * these threads share. Destruction sets that flag, wakes blocked threads and joins the acceptor
 * before the connections.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace update_test {
namespace {

constexpr std::size_t MAX_HEADER_BYTES = 64 * 1024;

std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a client that hung up into
// a false result instead of a SIGPIPE that would end the test process.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

std::optional<Request> read_request(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    // Checked before each read, so a header can pass the limit by up to one buffer, 4096 bytes,
    // before it is refused.
    if (head.size() > MAX_HEADER_BYTES) return std::nullopt;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  // Drops the blank line and any body bytes read with it. The last header line then has no line
  // break after it, which is what ends the loop below.
  head.resize(head.find("\r\n\r\n"));
  Request request;
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  // First and last space bound the target: "GET /a HTTP/1.1" has them at 3 and 6, giving "/a". A
  // line with a single space is refused.
  const std::size_t space1 = first.find(' ');
  const std::size_t space2 = first.rfind(' ');
  if (space1 == std::string::npos || space2 == space1) return std::nullopt;
  request.method = first.substr(0, space1);
  request.target = first.substr(space1 + 1, space2 - space1 - 1);
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    // On the last line line_end is npos; the huge count is clamped by substr to the end of the
    // text.
    const std::string line = head.substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t value_start = line.find_first_not_of(' ', colon + 1);
    // A repeated header keeps only its last value.
    request.headers[name] = value_start == std::string::npos ? "" : line.substr(value_start);
  }
  return request;
}

}  // namespace

Response redirect(int status, const std::string& location) {
  Response response;
  response.status = status;
  response.headers = {{"Location", location}};
  response.body = "moved";
  return response;
}

LoopbackServer::LoopbackServer() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname below writes the chosen port back into address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listen_fd_);
    throw std::runtime_error("bind 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    // Held across the shutdown calls because serve erases and closes its descriptor under the same
    // lock; otherwise a number already reused elsewhere could be shut down.
    std::lock_guard lock(mutex_);
    is_stopping_ = true;
    // Wakes connections blocked in recv and the acceptor blocked in poll.
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  stopping_changed_.notify_all();
  shutdown(listen_fd_, SHUT_RDWR);
  // Only the acceptor adds to connections_, so the vector is stable once it has ended. The mutex
  // must be free here, since serve takes it to finish.
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  close(listen_fd_);
}

std::string LoopbackServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string LoopbackServer::url(const std::string& path) const { return origin() + path; }

void LoopbackServer::set(const std::string& target, Response response) {
  std::lock_guard lock(mutex_);
  routes_[target] = std::move(response);
}

void LoopbackServer::set_fallback(Response response) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(response);
}

std::vector<Request> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::accept_loop() {
  for (;;) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    poll(&waiting, 1, 200);
    {
      std::lock_guard lock(mutex_);
      if (is_stopping_) return;
    }
    if (!(waiting.revents & POLLIN)) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // The stop may have come since the check above. A connection added now would miss the shutdown
    // calls, and joining its thread could block.
    if (is_stopping_) {
      close(fd);
      return;
    }
    open_fds_.insert(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

// Logs the request before the lookup, so unmatched ones are recorded too. Returns a copy, which
// lets serve send or stall without the lock.
Response LoopbackServer::answer(const Request& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  if (auto route = routes_.find(request.target); route != routes_.end()) return route->second;
  if (fallback_) return *fallback_;
  Response missing;
  missing.status = 404;
  missing.body = "not found";
  return missing;
}

bool LoopbackServer::wait_until_stopping() {
  std::unique_lock lock(mutex_);
  stopping_changed_.wait(lock, [this] { return is_stopping_; });
  return true;
}

void LoopbackServer::serve(int fd) {
  if (std::optional<Request> request = read_request(fd)) {
    const Response response = answer(*request);
    if (response.stall) {
      wait_until_stopping();
    } else {
      std::string head =
          "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
      head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
      head += "Connection: close\r\n";
      for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
      head += "\r\n";
      // Content-Length above states the full body, so a 10-byte body with truncate_after 4 arrives
      // visibly 6 bytes short. stall_after wins if both are set, and a count beyond the body is
      // capped.
      const std::size_t body_bytes = std::min(
          response.body.size(),
          response.stall_after.value_or(response.truncate_after.value_or(response.body.size())));
      if (send_all(fd, head.data(), head.size()) &&
          send_all(fd, response.body.data(), body_bytes) && response.stall_after) {
        wait_until_stopping();
      }
    }
  }
  std::lock_guard lock(mutex_);
  open_fds_.erase(fd);
  close(fd);
}

}  // namespace update_test
