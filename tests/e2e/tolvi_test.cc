/*
 * Starts tolvi against the test's page server and talks to the page through that server: snippets
 * go out by document id, and answers come back as JSON reports that the waits filter with a
 * predicate. wait_for_document comes first, since it supplies the id that eval and run address.
 * eval pairs a snippet with its result, while run does not wait. When wait_for_document, eval or
 * wait_for_main_window cannot deliver, it records a failure and throws, which ends the test.
 */
#include "tolvi_test.h"

#include <stdexcept>

namespace e2e {

namespace {

std::optional<json> parse_report(const std::string& text) {
  // The false argument turns off parse exceptions, so malformed text gives a discarded value and
  // is skipped like any report that is not an object.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

bool is_kind(const json& report, const char* kind) {
  return report.contains("kind") && report["kind"] == kind;
}

/// Records a failure where the test's SCOPED_TRACE applies, then leaves the
/// test: a helper that cannot return what it promised has nothing to return.
[[noreturn]] void fail(const std::string& message) {
  ADD_FAILURE() << message;
  throw std::runtime_error("the test stopped at the failure above");
}

}  // namespace

TolviTest::TolviTest() : server_(TOLVI_E2E_PAGES_DIR) {}

TolviProcess& TolviTest::start_tolvi(TolviOptions options) {
  // The earlier process must be gone before the new one is constructed, as both would use the same
  // sandbox and bus.
  tolvi_.reset();
  // An entry for TOLVI_SERVER_URL suppresses the default even when its value is nullopt, so a test
  // can also start tolvi with the variable removed.
  if (options.server_url.empty() && !options.env.contains("TOLVI_SERVER_URL")) {
    options.server_url = app_url();
  }
  tolvi_ =
      std::make_unique<TolviProcess>(sandbox_, shared_xvfb().display(), bus_.address(), options);
  return *tolvi_;
}

TolviProcess& TolviTest::tolvi() {
  if (!tolvi_) throw std::logic_error("tolvi was not started");
  return *tolvi_;
}

PageDocument TolviTest::wait_for_document(std::chrono::milliseconds timeout) {
  const auto hello = wait_for_report(
      [&](const json& report) {
        return is_kind(report, "hello") && !seen_documents_.contains(report.value("doc", ""));
      },
      timeout);
  if (!hello) {
    fail("no new document reported itself; tolvi " +
         std::string(tolvi_ && tolvi_->is_running() ? "runs" : "has ended") +
         "; its standard error:\n" + (tolvi_ ? tolvi_->standard_error() : ""));
  }
  const std::string id = (*hello)["doc"];
  // Remembered across restarts, so the next call skips this document's hello and waits for a new
  // one.
  seen_documents_.insert(id);
  return {id, *hello};
}

json TolviTest::eval(const PageDocument& document, const std::string& body,
                     std::chrono::milliseconds timeout) {
  const std::uint64_t seq = server_.run_in_page(body, document.id);
  const auto result = wait_for_report(
      [&](const json& report) {
        // Matching the sequence number as well keeps the result of an earlier snippet in the same
        // document from being taken for this one.
        return is_kind(report, "result") && report.value("doc", "") == document.id &&
               report.value("seq", std::uint64_t{0}) == seq;
      },
      timeout);
  if (!result) {
    fail("the page did not answer in time. It was asked:\n" + body + "\nIts reports:\n" +
         reports_of(document.id));
  }
  if (!result->value("ok", false)) {
    fail("the page threw " + result->value("error", std::string("?")) + "\nwhen asked:\n" + body);
  }
  return (*result)["value"];
}

void TolviTest::run(const PageDocument& document, const std::string& body) {
  // The sequence number is dropped, so an error thrown by the snippet goes unnoticed here.
  server_.run_in_page(body, document.id);
}

std::optional<json> TolviTest::wait_for_report(const std::function<bool(const json&)>& matches,
                                               std::chrono::milliseconds timeout) {
  const auto text = server_.wait_for_report(
      [&](const std::string& report) {
        const auto value = parse_report(report);
        return value && matches(*value);
      },
      timeout);
  if (!text) return std::nullopt;
  return parse_report(*text);
}

std::vector<json> TolviTest::reports_where(const std::function<bool(const json&)>& matches) const {
  std::vector<json> found;
  for (const auto& text : server_.reports()) {
    if (auto value = parse_report(text); value && matches(*value)) found.push_back(*value);
  }
  return found;
}

std::string TolviTest::reports_of(const std::string& document) const {
  std::string text;
  for (const json& report :
       reports_where([&](const json& r) { return r.value("doc", "") == document; })) {
    text += report.dump() + "\n";
  }
  return text;
}

X11Client& TolviTest::x11() {
  if (!x11_) x11_ = std::make_unique<X11Client>(shared_xvfb().display());
  return *x11_;
}

XWindow TolviTest::wait_for_main_window() {
  // The Xvfb display is shared, so the process id is needed besides the title.
  const auto window = x11().wait_for_window("Tolvi", tolvi().pid(), DEFAULT_TIMEOUT);
  if (!window) fail("no viewable window titled \"Tolvi\" of tolvi's process");
  return *window;
}

void TolviTest::quit_and_expect_clean_exit(const PageDocument& document) {
  run(document, R"(window.ipc.postMessage('{"type":"quit"}');)");
  expect_clean_exit();
}

void TolviTest::expect_clean_exit() {
  // Waits for the exit first; standard error read earlier could lack the last lines.
  EXPECT_EQ(ExitStatus::with_code(0), tolvi().wait_exit());
  EXPECT_EQ("", tolvi().standard_error());
}

}  // namespace e2e
