// Files the page offers: where they land and under which name, what the user
// is told and what a click on that shows, and that nothing half-written is
// ever left behind.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "desktop_services.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::FakeFileManager;
using test_support::HttpResponse;

/// `size` bytes that differ from one download to the next by `mark`.
std::string payload(std::size_t size, char mark) {
  std::string bytes(size, mark);
  for (std::size_t i = 0; i < size; i += 97) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

HttpResponse attachment(const std::string& filename, std::string body) {
  return HttpResponse(200, "application/octet-stream",
                      {{"Content-Disposition", "attachment; filename=\"" + filename + "\""}},
                      std::move(body));
}

class Downloads : public DesktopTest {
 protected:
  fs::path downloads_dir() const { return sandbox_.home() / "Downloads"; }

  /// The names in `dir`, hidden ones too; none when it does not exist.
  static std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(dir, missing)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  /// Waits until `dir` holds exactly `names`.
  bool wait_for_entries(const fs::path& dir, const std::set<std::string>& names) {
    return wait_until([&] { return entries(dir) == names; });
  }

  /// Clicks a link to `url` in the page (with a download attribute when
  /// `download` is given), as a user does; returns the page's address after
  /// the click.
  std::string click_link(const PageDocument& page, const std::string& url,
                         const std::optional<std::string>& download = std::nullopt) {
    return eval(page, "const a = document.createElement('a'); a.href = " + json(url).dump() + ";" +
                          (download ? " a.download = " + json(*download).dump() + ";" : "") +
                          " document.body.append(a); a.click(); a.remove(); return location.href;")
        .get<std::string>();
  }

  /// The Notify calls whose summary is `summary`.
  std::vector<json> notifications_titled(const std::string& summary) const {
    std::vector<json> found;
    for (const json& call : notification_server_->calls()) {
      if (call["summary"]["s"] == summary) found.push_back(call);
    }
    return found;
  }
  std::vector<json> wait_for_notifications_titled(const std::string& summary, std::size_t count) {
    std::vector<json> found;
    wait_until([&] {
      found = notifications_titled(summary);
      return found.size() >= count;
    });
    return found;
  }
};

/// The file: address of an absolute path, each component percent-encoded.
std::string file_uri(const fs::path& path) {
  std::string uri = "file://";
  for (const fs::path& component : path.relative_path()) {
    uri += "/" + test_support::percent_encode(component.string());
  }
  return uri;
}

TEST_F(Downloads, AnAttachmentIsSavedTheUserIsToldAndAClickShowsIt) {
  start_notification_server(true);
  FakeFileManager file_manager(bus_.address());
  LauncherMonitor dock(bus_.address());
  const std::string body = payload(300 * 1024, 'x');
  server_.add_route("/app/files/report",
                    [&](const auto&) { return attachment("report.bin", body); });
  start_tolvi();
  const PageDocument page = wait_for_document();
  const std::string address = eval(page, "return location.href;").get<std::string>();

  EXPECT_EQ(address, click_link(page, app_url() + "files/report"));
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {"report.bin"}))
      << "Downloads holds: " << json(entries(downloads_dir())).dump();
  EXPECT_EQ(body, read_file(downloads_dir() / "report.bin"));

  // The page stayed where it was: the same document answers at the same
  // address.
  EXPECT_EQ(address, eval(page, "return location.href;"));

  const std::vector<json> saved = wait_for_notifications_titled("Download abgeschlossen", 1);
  ASSERT_EQ(1u, saved.size());
  EXPECT_EQ(json({{"s", "report.bin"}}), saved[0]["body"]);
  EXPECT_EQ(json::parse(R"({"as": [{"s": "default"}, {"s": "Anzeigen"}]})"), saved[0]["actions"]);
  EXPECT_EQ(json({{"s", "Kelbor"}}), saved[0]["app_name"]);

  notification_server_->click_with_token(saved[0]["id"].get<std::uint32_t>(), "default",
                                         "dl_TIME42");
  const json shown = file_manager.wait_for_calls(1);
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("ShowItems", shown[0]["method"]);
  EXPECT_EQ(json::array({file_uri(downloads_dir() / "report.bin")}), shown[0]["uris"]);
  EXPECT_EQ("dl_TIME42", shown[0]["startup_id"]);
  // A click shows the file and nothing else.
  EXPECT_TRUE(sandbox_.opened().empty());

  // The launcher showed the progress while it ran and hides it at the end.
  std::vector<std::string> progress_visible;
  wait_until([&] {
    progress_visible.clear();
    for (const LauncherSignal& s : dock.signals()) {
      if (auto found = s.properties.find("progress-visible"); found != s.properties.end()) {
        progress_visible.push_back(found->second.second);
      }
    }
    return !progress_visible.empty() && progress_visible.back() == "false";
  });
  ASSERT_FALSE(progress_visible.empty());
  EXPECT_EQ("true", progress_visible.front());
  EXPECT_EQ("false", progress_visible.back());
  quit_and_expect_clean_exit(page);
}

TEST_F(Downloads, TheSameFileAgainGetsANumberedNameAndTheFirstIsKept) {
  start_notification_server(true);
  std::atomic<int> served{0};
  server_.add_route("/app/files/report", [&](const auto&) {
    const int n = served++;
    return attachment("report.pdf", payload(64 * 1024, static_cast<char>('0' + n)));
  });
  start_tolvi();
  const PageDocument page = wait_for_document();

  click_link(page, app_url() + "files/report");
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {"report.pdf"}));
  click_link(page, app_url() + "files/report");
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {"report.pdf", "report (1).pdf"}))
      << json(entries(downloads_dir())).dump();
  click_link(page, app_url() + "files/report");
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {"report.pdf", "report (1).pdf", "report (2).pdf"}))
      << json(entries(downloads_dir())).dump();
  EXPECT_EQ(payload(64 * 1024, '0'), read_file(downloads_dir() / "report.pdf"));
  EXPECT_EQ(payload(64 * 1024, '1'), read_file(downloads_dir() / "report (1).pdf"));
  EXPECT_EQ(payload(64 * 1024, '2'), read_file(downloads_dir() / "report (2).pdf"));

  const std::vector<json> saved = wait_for_notifications_titled("Download abgeschlossen", 3);
  ASSERT_EQ(3u, saved.size());
  EXPECT_EQ(json({{"s", "report (2).pdf"}}), saved[2]["body"]);
  quit_and_expect_clean_exit(page);
}

TEST_F(Downloads, FilesThePageBuildsAndNamesAreSavedUnderSafeNames) {
  struct Case {
    const char* name;
    std::string href;  // a script expression
    std::string download;
    std::string saved;
    std::string content;
  };
  const Case cases[] = {
      {"a blob", "URL.createObjectURL(new Blob(['Zeile 1\\nZeile 2'], {type: 'text/plain'}))",
       "notes.txt", "notes.txt", "Zeile 1\nZeile 2"},
      {"a data address", "'data:text/csv;charset=utf-8,a%2Cb%0A1%2C2'", "table.csv", "table.csv",
       "a,b\n1,2"},
      {"a name that climbs out", "URL.createObjectURL(new Blob(['x']))", "../../escape.txt",
       "escape.txt", "x"},
      {"a hidden name", "URL.createObjectURL(new Blob(['y']))", ".profile", "profile", "y"},
  };
  start_tolvi();
  const PageDocument page = wait_for_document();
  std::set<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eval(page, "const a = document.createElement('a'); a.href = " + c.href + "; a.download = " +
                   json(c.download).dump() + "; document.body.append(a); a.click(); a.remove();");
    expected.insert(c.saved);
    ASSERT_TRUE(wait_for_entries(downloads_dir(), expected))
        << json(entries(downloads_dir())).dump();
    EXPECT_EQ(c.content, read_file(downloads_dir() / c.saved));
  }
  // Nothing went anywhere else.
  EXPECT_EQ((std::set<std::string>{"Downloads"}), entries(sandbox_.home()));
  quit_and_expect_clean_exit(page);
}

TEST_F(Downloads, TheDesktopsDownloadDirectoryIsUsedAndMadeWhenMissing) {
  write_file(sandbox_.config_home() / "user-dirs.dirs",
             "XDG_DOWNLOAD_DIR=\"$HOME/Heruntergeladen/neu\"\n");
  server_.add_route("/app/files/a", [&](const auto&) { return attachment("a.txt", "A"); });
  start_tolvi();
  const PageDocument page = wait_for_document();
  click_link(page, app_url() + "files/a");
  const fs::path dir = sandbox_.home() / "Heruntergeladen" / "neu";
  ASSERT_TRUE(wait_for_entries(dir, {"a.txt"})) << json(entries(dir)).dump();
  EXPECT_EQ("A", read_file(dir / "a.txt"));
  EXPECT_FALSE(fs::exists(downloads_dir()));
  quit_and_expect_clean_exit(page);
}

TEST_F(Downloads, AServerThatStopsHalfWayLeavesNothingAndTheUserIsTold) {
  start_notification_server(true);
  server_.add_route("/app/files/cut", [&](const auto&) {
    HttpResponse response = attachment("cut.bin", payload(512 * 1024, 'c'));
    response.truncate_after = 100 * 1024;
    return response;
  });
  start_tolvi();
  const PageDocument page = wait_for_document();
  click_link(page, app_url() + "files/cut");
  const std::vector<json> failed = wait_for_notifications_titled("Download fehlgeschlagen", 1);
  ASSERT_EQ(1u, failed.size()) << notification_server_->calls().dump() << " "
                               << json(entries(downloads_dir())).dump();
  EXPECT_EQ(json({{"s", "cut.bin"}}), failed[0]["body"]);
  // Nothing to show: no action to click.
  EXPECT_EQ(json::parse(R"({"as": []})"), failed[0]["actions"]);
  EXPECT_TRUE(wait_for_entries(downloads_dir(), {})) << json(entries(downloads_dir())).dump();
  EXPECT_TRUE(notifications_titled("Download abgeschlossen").empty());
  quit_and_expect_clean_exit(page);
}

TEST_F(Downloads, QuittingMidDownloadLeavesNothingBehind) {
  server_.add_route("/app/files/slow", [&](const auto&) {
    HttpResponse response = attachment("slow.bin", payload(4 * 1024 * 1024, 's'));
    response.trickle = HttpResponse::Trickle{.bytes = 16 * 1024, .pause = 100ms};
    return response;
  });
  // A file the user already has under that name is never touched.
  fs::create_directories(downloads_dir());
  write_file(downloads_dir() / "slow.bin", "mine");
  start_tolvi();
  const PageDocument page = wait_for_document();
  click_link(page, app_url() + "files/slow");
  // Under way: its hidden folder is there, the final name is not.
  ASSERT_TRUE(wait_until([&] { return entries(downloads_dir()).size() == 2; }))
      << json(entries(downloads_dir())).dump();
  quit_and_expect_clean_exit(page);
  EXPECT_EQ((std::set<std::string>{"slow.bin"}), entries(downloads_dir()));
  EXPECT_EQ("mine", read_file(downloads_dir() / "slow.bin"));
}

TEST_F(Downloads, WithoutAFileManagerAClickOpensTheFolder) {
  start_notification_server(true);
  server_.add_route("/app/files/a", [&](const auto&) { return attachment("a.txt", "A"); });
  start_tolvi();
  const PageDocument page = wait_for_document();
  click_link(page, app_url() + "files/a");
  const std::vector<json> saved = wait_for_notifications_titled("Download abgeschlossen", 1);
  ASSERT_EQ(1u, saved.size());
  notification_server_->click(saved[0]["id"].get<std::uint32_t>(), "default");
  // The default application for folders, which GIO hands the local path.
  EXPECT_EQ(std::vector<std::string>{downloads_dir().string()}, sandbox_.wait_for_opened(1));
  quit_and_expect_clean_exit(page);
}

}  // namespace
}  // namespace e2e
