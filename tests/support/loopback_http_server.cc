#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace {

// Applies only while the blank line ending the headers has not been found; bodies are not held to
// it.
constexpr std::size_t MAX_HEADER_BYTES = 64 * 1024;

std::string lower(std::string text) {
  // The cast matters because tolower is undefined for negative char values.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  const auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

std::string reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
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
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// send() may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished client
// into a false result instead of a SIGPIPE that would end the test process.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool send_file(int fd, int file, std::size_t size) {
  off_t offset = 0;
  while (static_cast<std::size_t>(offset) < size) {
    // sendfile advances `offset` itself. A result of 0 means the file ended before `size` bytes,
    // which counts as failure.
    const ssize_t sent = sendfile(fd, file, &offset, size - static_cast<std::size_t>(offset));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
  }
  return true;
}

std::string decode(const std::string& text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A percent sign without two hex digits after it is kept as it stands. For "a%20b" the escape
    // at index 1 becomes a space and the index skips its two digits.
    if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

/// Parses the request line and headers; false when they are malformed.
bool parse_head(const std::string& head, HttpRequest& request) {
  std::istringstream lines(head);
  std::string line;
  if (!std::getline(lines, line)) return false;
  std::istringstream request_line(trim(line));
  std::string version;
  if (!(request_line >> request.method >> request.target >> version)) return false;
  while (std::getline(lines, line)) {
    line = trim(line);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string::npos) return false;
    // Lowercase names let read_request find "content-length" however the client spelled it. A
    // repeated header keeps its last value.
    request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
  }
  // The target is split at its separators before anything is decoded, so an escaped "?", "&" or
  // "=" remains data. The query "a=1&b&a=2" gives a the value "2" and b an empty one.
  const auto question = request.target.find('?');
  request.path = decode(request.target.substr(0, question), false);
  if (question != std::string::npos) {
    std::istringstream pairs(request.target.substr(question + 1));
    for (std::string pair; std::getline(pairs, pair, '&');) {
      const auto equals = pair.find('=');
      request.query[decode(pair.substr(0, equals), true)] =
          equals == std::string::npos ? "" : decode(pair.substr(equals + 1), true);
    }
  }
  return true;
}

/// Reads one request, its body included; nullopt when the client sends no
/// complete, well-formed one.
std::optional<HttpRequest> read_request(int fd) {
  std::string data;
  std::size_t head_end = std::string::npos;
  char buffer[8192];
  HttpRequest request;
  for (;;) {
    if (head_end == std::string::npos) {
      // Searches all data gathered so far, since the terminator may be split across two reads.
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        if (!parse_head(data.substr(0, head_end + 2), request)) return std::nullopt;
      } else if (data.size() > MAX_HEADER_BYTES) {
        return std::nullopt;
      }
    }
    if (head_end != std::string::npos) {
      const auto length_header = request.headers.find("content-length");
      // Without the header the body is taken as empty; a length that is not a plain number rejects
      // the request.
      const std::optional<std::size_t> length = length_header == request.headers.end()
                                                    ? std::optional<std::size_t>(0)
                                                    : parse_count(length_header->second);
      if (!length) return std::nullopt;
      // The 4 is the length of the blank-line terminator. With head_end at 40 and a length of 5,
      // the request is complete at 49 bytes.
      if (data.size() >= head_end + 4 + *length) {
        request.body = data.substr(head_end + 4, *length);
        return request;
      }
    }
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // Covers a client that closed early, the receive timeout set in accept_loop(), and the
    // shutdown done by the destructor.
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

HttpResponse redirect(int status, const std::string& location) {
  HttpResponse response;
  response.status = status;
  response.headers = {{"Location", location}};
  response.body = "moved";
  return response;
}

// `port` is both input and output: 0 lets the kernel choose a free port, and getsockname reports
// the one actually bound.
int listen_on_loopback(std::uint16_t& port, int backlog) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // A port given again soon after a server on it stopped must be free to take.
  const int reuse = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The message is saved first because close() may change errno.
    const std::string error = std::strerror(errno);
    close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1: " + error);
  }
  port = ntohs(address.sin_port);
  return fd;
}

LoopbackHttpServer::LoopbackHttpServer(HttpHandler handler, std::uint16_t port)
    : handler_(std::move(handler)), port_(port) {
  // The socket is listening before the constructor returns, so a client can connect at once, and
  // port_ already holds the real port.
  listen_fd_ = listen_on_loopback(port_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    // accept_loop() registers a connection under this same lock. Each one is therefore either in
    // open_fds_ and shut down here, or accepted later, when the flag makes the acceptor close it.
    std::lock_guard lock(mutex_);
    is_stopping_ = true;
    // Wakes the threads blocked in accept() or recv(); they close their own
    // descriptors.
    shutdown(listen_fd_, SHUT_RDWR);
    for (const int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  stopping_changed_.notify_all();
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The threads are joined without the lock, because serve() needs it to finish.
    connections.swap(connections_);
  }
  for (std::thread& connection : connections) connection.join();
  // Closing waits for the acceptor's end, so the descriptor number can't be reused while accept4
  // might still use it.
  close(listen_fd_);
}

std::string LoopbackHttpServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackHttpServer::url(const std::string& path) const { return origin() + path; }

// The key is the raw target, query string included and nothing decoded.
void LoopbackHttpServer::set(const std::string& target, HttpResponse response) {
  std::lock_guard lock(mutex_);
  fixed_[target] = std::move(response);
}

void LoopbackHttpServer::set_fallback(HttpResponse response) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(response);
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::accept_loop() {
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (is_stopping_) {
      if (fd >= 0) close(fd);
      return;
    }
    if (fd < 0) continue;
    // A connection the client opened but never uses (a speculative one)
    // must not hold its thread forever.
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    open_fds_.insert(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

// Records the request, then tries a fixed answer, the handler, the fallback and finally a 404;
// with a handler set, the fallback is not consulted. The handler runs outside the lock, so it may
// call set() or requests(), but connection threads can run it concurrently.
HttpResponse LoopbackHttpServer::answer(const HttpRequest& request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (auto fixed = fixed_.find(request.target); fixed != fixed_.end()) return fixed->second;
    if (!handler_) {
      if (fallback_) return *fallback_;
      HttpResponse missing;
      missing.status = 404;
      missing.body = "not found";
      return missing;
    }
  }
  return handler_(request);
}

void LoopbackHttpServer::wait_until_stopping() {
  std::unique_lock lock(mutex_);
  stopping_changed_.wait(lock, [this] { return is_stopping_; });
}

// Returns true when the whole pause passed, and false as soon as the server is stopping.
bool LoopbackHttpServer::pause_unless_stopping(std::chrono::milliseconds pause) {
  std::unique_lock lock(mutex_);
  return !stopping_changed_.wait_for(lock, pause, [this] { return is_stopping_; });
}

bool LoopbackHttpServer::send_trickle(int fd, const std::string& body, std::size_t size,
                                      const HttpResponse::Trickle& trickle) {
  // A piece of 0 bytes would never advance the loop. With 10 bytes to send and pieces of 4, it
  // sends 4, 4 and 2, pausing after each.
  const std::size_t piece = std::max<std::size_t>(trickle.bytes, 1);
  for (std::size_t sent = 0; sent < size; sent += piece) {
    if (!send_all(fd, body.data() + sent, std::min(piece, size - sent))) return false;
    if (!pause_unless_stopping(trickle.pause)) return false;
  }
  return true;
}

bool LoopbackHttpServer::send_endless(int fd, const std::string& body) {
  // An empty body would make the loop spin without sending anything.
  if (body.empty()) return true;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (is_stopping_) return false;
    }
    if (!send_all(fd, body.data(), body.size())) return false;
  }
}

void LoopbackHttpServer::serve(int fd) {
  if (const std::optional<HttpRequest> request = read_request(fd)) {
    const HttpResponse response = answer(*request);
    int file = -1;
    std::size_t size = response.body.size();
    if (response.body_file) {
      file = open(response.body_file->c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info {};
      // A file that can't be opened is treated as having size 0; the response keeps its status.
      size = file >= 0 && fstat(file, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    }
    if (response.stall) {
      wait_until_stopping();
    } else if (!response.hang_up) {
      const bool has_body = response.status != 204;
      std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                         reason_phrase(response.status) + "\r\n";
      if (has_body && !response.content_type.empty()) {
        head += "Content-Type: " + response.content_type + "\r\n";
      }
      if (has_body && !response.endless) {
        // Announces the full size even when fewer bytes will follow, so a client can detect a
        // cut-off body. An endless body has no length to announce.
        head += "Content-Length: " + std::to_string(size) + "\r\n";
      }
      head += "Cache-Control: no-store\r\nConnection: close\r\n";
      for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
      head += "\r\n";
      // stall_after takes precedence over truncate_after, and neither can exceed the real size.
      // For 100 bytes with either set to 10, the header says 100 and 10 are sent; then the
      // connection stalls or ends.
      const std::size_t body_bytes =
          has_body ? std::min(size,
                              response.stall_after.value_or(response.truncate_after.value_or(size)))
                   : 0;
      const bool is_sent =
          send_all(fd, head.data(), head.size()) &&
          (file >= 0          ? send_file(fd, file, body_bytes)
           : response.endless ? send_endless(fd, response.body)
           : response.trickle ? send_trickle(fd, response.body, body_bytes, *response.trickle)
                              : send_all(fd, response.body.data(), body_bytes));
      if (is_sent && response.stall_after) wait_until_stopping();
      shutdown(fd, SHUT_WR);
    }
    if (file >= 0) close(file);
  }
  // Erasing and closing under one lock keeps the destructor from shutting down a descriptor number
  // that has since been reused.
  std::lock_guard lock(mutex_);
  open_fds_.erase(fd);
  close(fd);
}

std::optional<std::size_t> parse_count(const std::string& text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "12" gives 12, while "", "12x", "-1" and values too large for
  // size_t give nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string percent_decode(const std::string& text) { return decode(text, true); }

std::string percent_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // An unsigned byte keeps both table indexes between 0 and 15. A space, 0x20, becomes "%20".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 15]);
    }
  }
  return out;
}

}  // namespace test_support
