#pragma once

// The fixture of the end-to-end tests: for each test a fresh desktop sandbox,
// private bus, page server and tolvi process on the binary's shared Xvfb, and
// the means to drive the real page inside the real web view.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "page_server.h"
#include "x11_client.h"

namespace e2e {

using nlohmann::json;

/// One document that the driver script (pages/driver.js) runs in.
struct PageDocument {
  std::string id;
  json hello;  // what the document reported about itself when it started
};

class TolviTest : public ::testing::Test {
 protected:
  TolviTest();

  /// The address tolvi is pointed at by default: "<origin>/app/". The server
  /// address is then "<origin>/app", so "<origin>/appx/…" lies outside it
  /// while served by the same server.
  std::string app_url() const { return server_.origin() + "/app/"; }

  /// Starts tolvi (ending an earlier one first); the server URL is app_url()
  /// unless the options name another.
  TolviProcess& start_tolvi(TolviOptions options = {});
  TolviProcess& tolvi();
  /// Ends tolvi and everything it started, if it was started.
  void end_tolvi() { tolvi_.reset(); }

  /// Waits for a document that has not been returned before to report
  /// itself. When none does in time, the test fails and stops (by an
  /// exception), as it does when any helper below cannot deliver.
  PageDocument wait_for_document(std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);
  /// Runs `body` as the body of an async function in the document (with the
  /// driver's helpers as `page`) and returns what it returns; the test fails
  /// and stops when the page throws or does not answer in time.
  json eval(const PageDocument& document, const std::string& body,
            std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);
  /// Runs `body` in the document without waiting for it, for snippets that
  /// end the document or the process.
  void run(const PageDocument& document, const std::string& body);

  /// Waits for a report of any document for which `matches` holds.
  std::optional<json> wait_for_report(const std::function<bool(const json&)>& matches,
                                      std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);
  /// Every report so far for which `matches` holds.
  std::vector<json> reports_where(const std::function<bool(const json&)>& matches) const;
  /// Every report of one document, one per line, for failure messages.
  std::string reports_of(const std::string& document) const;

  X11Client& x11();
  /// tolvi's main window once it is viewable.
  XWindow wait_for_main_window();

  /// Posts a quit message from the document and expects an ordinary end:
  /// status 0 and nothing on standard error.
  void quit_and_expect_clean_exit(const PageDocument& document);
  void expect_clean_exit();

  DesktopSandbox sandbox_;
  PrivateBus bus_;
  PageServer server_;

 private:
  std::set<std::string> seen_documents_;
  std::unique_ptr<X11Client> x11_;
  std::unique_ptr<TolviProcess> tolvi_;
};

}  // namespace e2e
