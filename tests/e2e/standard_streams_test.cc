// The shell's standard streams: started without one of them, or with
// standard error a pipe nobody reads, it runs, answers the page and ends as
// usual, a failed update included, whose one line goes to standard error.

#include <fcntl.h>
#include <unistd.h>

#include "tolvi_test.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

/// The version offered; newer than any build.
constexpr const char* OFFERED_VERSION = "999.0.0";

class StandardStreams : public TolviTest {
 protected:
  /// Options under which tolvi is offered an update it may install (it runs
  /// as a copy at HOME/.local/bin/tolvi) and whose download fails with 404.
  TolviOptions with_failing_update() {
    const fs::path installed = sandbox_.home() / ".local/bin/tolvi";
    fs::create_directories(installed.parent_path());
    fs::copy_file(TolviProcess::executable(), installed);
    const std::string manifest = R"({"version":")" + std::string(OFFERED_VERSION) + R"(","url":")" +
                                 archive_url() + R"(","sha256":")" + std::string(64, '0') + "\"}";
    server_.add_route("/updates/" TOLVI_E2E_MANIFEST_NAME, [manifest](const HttpRequest&) {
      return HttpResponse{200, "application/json", {}, manifest};
    });
    server_.add_route("/release/tolvi.tar.gz", [](const HttpRequest&) {
      return HttpResponse{404, "text/plain", {}, "not here\n"};
    });
    return {.env = {{"TOLVI_UPDATE_URL", server_.origin() + "/updates"}}, .executable = installed};
  }

  std::string archive_url() const { return server_.origin() + "/release/tolvi.tar.gz"; }

  /// The page's view of the offer in `state`.
  static json offer(const char* state) {
    return {{"version", OFFERED_VERSION}, {"install", true}, {"state", state}};
  }

  /// Waits for the offer, asks for the update, and expects it to fail with
  /// the shell still answering the page.
  void update_and_expect_failure(const PageDocument& page) {
    ASSERT_TRUE(wait_until([&] {
      return eval(page, "return await window.tolviDesktop.updateState();") == offer("available");
    })) << "no update was offered";
    run(page, "window.tolviDesktop.update();");
    const auto failed = wait_for_report([&](const json& report) {
      return report.value("doc", "") == page.id && report.value("kind", "") == "event" &&
             report.value("name", "") == "tolvi:update" &&
             report["detail"].value("state", "") == "failed";
    });
    ASSERT_TRUE(failed) << "the page heard of no failure; its reports:\n" << reports_of(page.id);
    EXPECT_EQ(offer("failed"), (*failed)["detail"]);
    EXPECT_EQ(offer("failed"), eval(page, "return await window.tolviDesktop.updateState();"));
  }
};

TEST_F(StandardStreams, StartedWithoutOneItRunsAnswersAndEndsAsUsual) {
  TolviOptions options = with_failing_update();
  for (const int fd : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(fd) + " closed");
    options.closed_fds = {fd};
    start_tolvi(options);
    const PageDocument page = wait_for_document();
    update_and_expect_failure(page);
    run(page, R"(window.ipc.postMessage('{"type":"quit"}');)");
    EXPECT_EQ(ExitStatus::with_code(0), tolvi().wait_exit());
    // Without a standard error the line has nowhere to go.
    EXPECT_EQ(fd == 2 ? "" : "update: HTTP status 404 for " + archive_url() + "\n",
              tolvi().standard_error());
  }
}

TEST_F(StandardStreams, StandardErrorWithoutReaderFailsTheUpdateAndRunsOn) {
  int pipe_fds[2];
  ASSERT_EQ(0, pipe2(pipe_fds, O_CLOEXEC));
  close(pipe_fds[0]);
  TolviOptions options = with_failing_update();
  options.stderr_fd = pipe_fds[1];
  start_tolvi(options);
  close(pipe_fds[1]);
  const PageDocument page = wait_for_document();
  update_and_expect_failure(page);
  quit_and_expect_clean_exit(page);
}

}  // namespace
}  // namespace e2e
