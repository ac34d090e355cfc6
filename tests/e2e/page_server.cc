/*
 * Routes each HTTP request of a test page: first to routes the test added, then to the built-in
 * report, next and redirect endpoints, and last to a file on disk. The test's thread and the
 * connection threads meet in state guarded by one mutex. A single condition variable announces new
 * reports, new snippets and shutdown alike, so a woken waiter has to check again for what it
 * wants.
 */
#include "page_server.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

namespace e2e {

namespace fs = std::filesystem;

namespace {

// A page re-polls at once, so this only bounds how long a connection thread
// outlives a page that went away.
constexpr auto LONG_POLL = std::chrono::seconds(10);

std::string content_type_of(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

// "/a/b/report" gives "report", while "/a/" gives an empty string.
std::string last_segment(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// http_ is initialized last, so the state that respond uses exists before a request can reach it.
PageServer::PageServer(fs::path pages_dir, std::uint16_t port)
    : pages_dir_(std::move(pages_dir)),
      http_([this](const HttpRequest& request) { return respond(request); }, port) {}

PageServer::~PageServer() {
  {
    // Setting the flag under the mutex keeps a poll from missing the wake-up between its test of
    // stopping_ and its wait.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Ends the long polls; the server then stops with its connections.
  changed_.notify_all();
}

void PageServer::add_route(const std::string& path, HttpRoute route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

std::vector<std::string> PageServer::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

// The predicate runs with mutex_ held, so it must not call back into this server.
std::optional<std::string> PageServer::wait_for_report(
    const std::function<bool(const std::string&)>& matches, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  // Kept across wake-ups, so each report is tested once.
  std::size_t checked = 0;
  for (;;) {
    for (; checked < reports_.size(); ++checked) {
      if (matches(reports_[checked])) return reports_[checked];
    }
    // The wait releases the mutex, so a report can arrive just as time runs out; the size check
    // gives it one last pass through the loop.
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
    // Numbering and queueing share one lock, so snippets enter a queue in the order of their
    // numbers. The numbers run across all documents: if A gets 1 and B gets 2, B's snippet 0
    // carries seq 2.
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

HttpResponse PageServer::respond(const HttpRequest& request) {
  {
    std::unique_lock lock(mutex_);
    const auto route = routes_.find(request.path);
    if (route != routes_.end()) {
      // Copied so that the handler runs without the lock: it may block or use this server, and
      // add_route may replace the entry meanwhile.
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
  const auto index = test_support::parse_count(received->second);
  if (!index) return {400, "text/plain", {}, "received must be a count\n"};
  const auto deadline = std::chrono::steady_clock::now() + LONG_POLL;
  std::unique_lock lock(mutex_);
  for (;;) {
    auto& queue = snippets_[doc->second];
    // The first document to poll takes over all unaddressed snippets for good, so that its count
    // can index them again on a repeated request.
    while (!unaddressed_.empty()) {
      queue.push_back(unaddressed_.front());
      unaddressed_.pop_front();
    }
    // With two snippets queued, received=1 returns the second at once, and received=2 waits for a
    // third.
    if (*index < queue.size()) {
      const Snippet& snippet = queue[*index];
      const nlohmann::json body = {{"seq", snippet.seq}, {"code", snippet.code}};
      // Readable by any origin: the shell's local pages have none of their own.
      return {200, "application/json", {{"Access-Control-Allow-Origin", "*"}}, body.dump()};
    }
    // A snippet queued just as the wait times out stays in its queue for the next poll.
    if (stopping_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      return {204, "", {{"Access-Control-Allow-Origin", "*"}}, ""};
    }
  }
}

HttpResponse PageServer::serve_file(const HttpRequest& request) const {
  std::string name = last_segment(request.path);
  // This covers an empty name too, so a path ending in "/" serves index.html.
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
