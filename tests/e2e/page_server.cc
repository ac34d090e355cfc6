#include "page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace fs = std::filesystem;

namespace {

// A page re-polls at once, so this only bounds how long a connection thread
// outlives a page that went away.
constexpr auto LONG_POLL = std::chrono::seconds(10);
constexpr std::size_t MAX_HEADER_BYTES = 64 * 1024;

std::string lower(std::string text) {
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
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    default:
      return "Status";
  }
}

std::string content_type_of(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

std::optional<std::size_t> parse_size(const std::string& text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string last_segment(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string decode(const std::string& text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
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
    request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
  }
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

}  // namespace

std::string percent_decode(const std::string& text) { return decode(text, true); }

std::string percent_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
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

PageServer::PageServer(fs::path pages_dir) : pages_dir_(std::move(pages_dir)) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::string error = std::strerror(errno);
    close(listen_fd_);
    throw std::runtime_error("cannot listen on 127.0.0.1: " + error);
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

PageServer::~PageServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Wakes the threads blocked in accept() or recv(); they close their own
    // descriptors.
    shutdown(listen_fd_, SHUT_RDWR);
    for (const int fd : open_connections_) shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
  close(listen_fd_);
}

std::string PageServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void PageServer::add_route(const std::string& path, HttpRoute route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

std::vector<std::string> PageServer::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

std::optional<std::string> PageServer::wait_for_report(
    const std::function<bool(const std::string&)>& matches, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  std::size_t checked = 0;
  for (;;) {
    for (; checked < reports_.size(); ++checked) {
      if (matches(reports_[checked])) return reports_[checked];
    }
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
        checked == reports_.size()) {
      return std::nullopt;
    }
  }
}

std::uint64_t PageServer::run_in_page(const std::string& js, const std::string& document) {
  std::uint64_t seq = 0;
  {
    std::lock_guard lock(mutex_);
    seq = next_seq_++;
    if (document.empty()) {
      unaddressed_.push_back({seq, js});
    } else {
      snippets_[document].push_back({seq, js});
    }
  }
  changed_.notify_all();
  return seq;
}

std::vector<HttpRequest> PageServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void PageServer::accept_loop() {
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0) close(fd);
      return;
    }
    if (fd < 0) continue;
    // A connection the client opened but never uses (a speculative one)
    // must not hold its thread forever.
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    open_connections_.insert(fd);
    threads_.emplace_back([this, fd] { serve_connection(fd); });
  }
}

void PageServer::serve_connection(int fd) {
  std::string data;
  std::size_t head_end = std::string::npos;
  char buffer[8192];
  HttpRequest request;
  bool complete = false;
  for (;;) {
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        if (!parse_head(data.substr(0, head_end + 2), request)) break;
      } else if (data.size() > MAX_HEADER_BYTES) {
        break;
      }
    }
    if (head_end != std::string::npos) {
      const auto length_header = request.headers.find("content-length");
      const std::optional<std::size_t> length = length_header == request.headers.end()
                                                    ? std::optional<std::size_t>(0)
                                                    : parse_size(length_header->second);
      if (!length) break;
      if (data.size() >= head_end + 4 + *length) {
        request.body = data.substr(head_end + 4, *length);
        complete = true;
        break;
      }
    }
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }

  if (complete) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const HttpResponse response = respond(request);
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      reason_phrase(response.status) + "\r\n";
    if (response.status != 204) {
      out += "Content-Type: " + response.content_type + "\r\n";
      out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    out += "Cache-Control: no-store\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (response.status != 204) out += response.body;
    send_all(fd, out);
    shutdown(fd, SHUT_WR);
  }

  std::lock_guard lock(mutex_);
  open_connections_.erase(fd);
  close(fd);
}

HttpResponse PageServer::respond(const HttpRequest& request) {
  {
    std::unique_lock lock(mutex_);
    const auto route = routes_.find(request.path);
    if (route != routes_.end()) {
      const HttpRoute handler = route->second;
      lock.unlock();
      return handler(request);
    }
  }
  const std::string name = last_segment(request.path);
  if (name == "report") {
    if (request.method != "POST") return {405, "text/plain", {}, "POST only\n"};
    {
      std::lock_guard lock(mutex_);
      reports_.push_back(request.body);
    }
    changed_.notify_all();
    return {204, "", {}, ""};
  }
  if (name == "next") return next_snippet(request);
  if (name == "redirect") {
    const auto to = request.query.find("to");
    if (to == request.query.end()) return {400, "text/plain", {}, "no target\n"};
    return {302, "text/plain", {{"Location", to->second}}, ""};
  }
  if (request.method != "GET" && request.method != "HEAD") {
    return {405, "text/plain", {}, "GET only\n"};
  }
  return serve_file(request);
}

HttpResponse PageServer::next_snippet(const HttpRequest& request) {
  const auto doc = request.query.find("doc");
  const auto received = request.query.find("received");
  if (doc == request.query.end() || doc->second.empty() || received == request.query.end()) {
    return {400, "text/plain", {}, "doc and received are required\n"};
  }
  const auto index = parse_size(received->second);
  if (!index) return {400, "text/plain", {}, "received must be a count\n"};
  const auto deadline = std::chrono::steady_clock::now() + LONG_POLL;
  std::unique_lock lock(mutex_);
  for (;;) {
    auto& queue = snippets_[doc->second];
    while (!unaddressed_.empty()) {
      queue.push_back(unaddressed_.front());
      unaddressed_.pop_front();
    }
    if (*index < queue.size()) {
      const Snippet& snippet = queue[*index];
      const nlohmann::json body = {{"seq", snippet.seq}, {"code", snippet.code}};
      return {200, "application/json", {}, body.dump()};
    }
    if (stopping_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      return {204, "", {}, ""};
    }
  }
}

HttpResponse PageServer::serve_file(const HttpRequest& request) const {
  std::string name = last_segment(request.path);
  if (name.find('.') == std::string::npos) name = "index.html";
  if (name.starts_with("..")) return {404, "text/plain", {}, "not found\n"};
  const fs::path file = pages_dir_ / name;
  std::ifstream in(file, std::ios::binary);
  if (!in) return {404, "text/plain", {}, "not found\n"};
  std::stringstream body;
  body << in.rdbuf();
  return {200, content_type_of(file), {}, request.method == "HEAD" ? "" : body.str()};
}

}  // namespace e2e
