// Files the page offers: where they land and under which name, what the user
// is told and what a click on that shows, and that nothing half-written is
// ever left behind.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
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
  /// "files/timer?n=N" serves the attachment "timer-N.txt", holding N.
  Downloads() {
    server_.add_route("/app/files/timer", [](const test_support::HttpRequest& request) {
      const auto n = request.query.find("n");
      const std::string number = n != request.query.end() ? n->second : "";
      return attachment("timer-" + number + ".txt", number);
    });
  }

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

  /// A key press in the window, as the user's (Shift, which the page
  /// ignores): the downloads the page starts in the next seconds are the
  /// user's. Returns once tolvi has seen it (GDK notes the time of the
  /// user's last input on the window).
  void press_a_key() {
    const XWindow window = wait_for_main_window();
    const std::optional<unsigned long> before = x11().user_time(window);
    x11().focus(window);
    x11().press_keys({"Shift_L"});
    wait_until([&] { return x11().user_time(window) != before; });
  }

  /// Starts tolvi with what its own widgets show reported to widgets_file().
  void start_tolvi_reporting_widgets() {
    start_tolvi({.env = {{"LD_PRELOAD", TOLVI_E2E_REPORTED_WIDGETS},
                         {"TOLVI_E2E_WIDGETS_FILE", widgets_file().string()}}});
  }
  fs::path widgets_file() const { return sandbox_.root() / "widgets.json"; }

  /// What tolvi's main window shows in widgets of its own (labels and
  /// buttons, see preload/reported_widgets.cc); null before the first report.
  json window_widgets() const {
    std::ifstream in(widgets_file());
    const json windows = json::parse(in, nullptr, false);
    if (!windows.is_array()) return nullptr;
    for (const json& window : windows) {
      if (window.value("title", "") == "Tolvi") return window;
    }
    return nullptr;
  }

  /// The button labelled `label` among the main window's own widgets; null
  /// when it shows none.
  json button(const std::string& label) const {
    const json shown = window_widgets();
    if (!shown.is_object()) return nullptr;
    for (const json& each : shown["buttons"]) {
      if (each["label"] == label) return each;
    }
    return nullptr;
  }
  /// button(), once it shows in the same place twice in a row (the bar it
  /// is in slides in); null when it does not in time.
  json wait_for_button(const std::string& label) const {
    json found;
    wait_until([&] {
      const json before = button(label);
      std::this_thread::sleep_for(300ms);
      found = button(label);
      return found.is_object() && found == before;
    });
    return found;
  }

  /// Clicks the middle of `button` with the pointer.
  void press(const json& button) {
    x11().click(wait_for_main_window(), button["x"].get<int>() + button["width"].get<int>() / 2,
                button["y"].get<int>() + button["height"].get<int>() / 2);
  }

  /// The main window's own labels as it shows them now.
  std::vector<std::string> window_labels() const {
    const json shown = window_widgets();
    if (!shown.is_object()) return {};
    return shown["labels"].get<std::vector<std::string>>();
  }

  /// Makes the page save `count` files from a timer, one every 100 ms,
  /// with nobody at the keyboard: "timer-1.txt" holding "1", and so on.
  /// Each is an attachment loaded in a hidden frame of its own, so that
  /// none cancels the one before while it turns into a download.
  void save_from_a_timer(const PageDocument& page, int count, int first = 1) {
    eval(page, "let n = " + std::to_string(first) + "; const last = n + " +
                   std::to_string(count - 1) +
                   "; const base = " + json(app_url() + "files/timer?n=").dump() + R"(;
      const timer = setInterval(() => {
        const frame = document.createElement('iframe');
        frame.style.display = 'none';
        frame.src = base + n;
        document.body.append(frame);
        if (++n > last) clearInterval(timer);
      }, 100);)");
  }

  /// Puts a link to `url` in the page, large and at a fixed place, for the
  /// user to click; returns its box.
  json place_link(const PageDocument& page, const std::string& url) {
    return eval(page, "const a = document.createElement('a'); a.href = " + json(url).dump() + R"(;
      a.textContent = 'Export'; a.style = 'position: fixed; left: 40px; top: 40px;' +
          'display: block; width: 200px; height: 200px; font-size: 30px;';
      document.body.append(a);
      const r = a.getBoundingClientRect();
      return {x: r.x, y: r.y, width: r.width, height: r.height};)");
  }

  /// Clicks the middle of `box` (in the page) with the pointer, as the user.
  void click_box(const json& box) {
    x11().click(wait_for_main_window(), box["x"].get<int>() + box["width"].get<int>() / 2,
                box["y"].get<int>() + box["height"].get<int>() / 2);
  }

  /// The paths the server was asked for, in order, for a failure's message.
  std::string requested_paths() const {
    std::string paths;
    for (const test_support::HttpRequest& request : server_.requests()) {
      paths += request.target + " ";
    }
    return paths;
  }

  /// How many requests for the page's timer files the server has had.
  std::size_t timer_requests() const {
    std::size_t count = 0;
    for (const test_support::HttpRequest& request : server_.requests()) {
      if (request.path == "/app/files/timer") ++count;
    }
    return count;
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

  // Each one the user's: a key press just before the page's click.
  press_a_key();
  click_link(page, app_url() + "files/report");
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {"report.pdf"}));
  press_a_key();
  click_link(page, app_url() + "files/report");
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {"report.pdf", "report (1).pdf"}))
      << json(entries(downloads_dir())).dump();
  press_a_key();
  click_link(page, app_url() + "files/report");
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {"report.pdf", "report (1).pdf", "report (2).pdf"}))
      << json(entries(downloads_dir())).dump();
  EXPECT_EQ(payload(64 * 1024, '0'), read_file(downloads_dir() / "report.pdf"));
  EXPECT_EQ(payload(64 * 1024, '1'), read_file(downloads_dir() / "report (1).pdf"));
  EXPECT_EQ(payload(64 * 1024, '2'), read_file(downloads_dir() / "report (2).pdf"));

  // Saved close together, they update one notification (or, on a slow
  // machine, start a new one): the newest name is the body's last line.
  const json calls = notification_server_->wait_for_calls(3);
  ASSERT_EQ(3u, calls.size()) << calls.dump();
  const std::string body = calls[2]["body"]["s"];
  EXPECT_EQ("report (2).pdf", body.substr(body.rfind('\n') + 1));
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
    press_a_key();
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

TEST_F(Downloads, AServerThatStallsFailsTheDownloadAndTheUserIsTold) {
  start_notification_server(true);
  server_.add_route("/app/files/stall", [&](const auto&) {
    HttpResponse response = attachment("stall.bin", payload(512 * 1024, 's'));
    response.stall_after = 16 * 1024;
    return response;
  });
  // A build whose downloads fail after two seconds without data, not sixty.
  start_tolvi({.executable = fs::path(TOLVI_E2E_SHORT_STALL)});
  const PageDocument page = wait_for_document();
  click_link(page, app_url() + "files/stall");
  const std::vector<json> failed = wait_for_notifications_titled("Download fehlgeschlagen", 1);
  ASSERT_EQ(1u, failed.size()) << notification_server_->calls().dump() << " "
                               << json(entries(downloads_dir())).dump();
  EXPECT_EQ(json({{"s", "stall.bin"}}), failed[0]["body"]);
  EXPECT_TRUE(wait_for_entries(downloads_dir(), {})) << json(entries(downloads_dir())).dump();
  // Its place is free again: the next download writes.
  server_.add_route("/app/files/a", [&](const auto&) { return attachment("a.txt", "A"); });
  press_a_key();
  click_link(page, app_url() + "files/a");
  EXPECT_TRUE(wait_for_entries(downloads_dir(), {"a.txt"}))
      << json(entries(downloads_dir())).dump();
  quit_and_expect_clean_exit(page);
}

TEST_F(Downloads, ThreeLargeDownloadsTogetherDoNotAllPassTheFreeSpaceCheck) {
  start_notification_server(true);
  // 300 MB announced each, of which the server sends a little and then
  // waits: the downloads stay under way.
  const fs::path big = sandbox_.root() / "big.bin";
  write_file(big, "");
  fs::resize_file(big, 300'000'000);
  server_.add_route("/app/files/big", [&](const test_support::HttpRequest& request) {
    HttpResponse response = attachment("big-" + request.query.at("n") + ".bin", "");
    response.body_file = big;
    response.stall_after = 64 * 1024;
    return response;
  });
  // 1.2 GB free of 100 GB, 500 MB of which stay free: room for two.
  fs::create_directories(downloads_dir());
  start_tolvi({.env = {{"LD_PRELOAD", TOLVI_E2E_SMALL_DISK},
                       {"TOLVI_E2E_SMALL_DISK", downloads_dir().string()}}});
  const PageDocument page = wait_for_document();
  for (int n = 1; n <= 2; ++n) {
    press_a_key();
    click_link(page, app_url() + "files/big?n=" + std::to_string(n));
    ASSERT_TRUE(wait_until([&] { return entries(downloads_dir()).size() == std::size_t(n); }))
        << json(entries(downloads_dir())).dump();
  }
  press_a_key();
  click_link(page, app_url() + "files/big?n=3");
  const std::vector<json> failed = wait_for_notifications_titled("Download fehlgeschlagen", 1);
  ASSERT_EQ(1u, failed.size()) << notification_server_->calls().dump();
  EXPECT_EQ(json({{"s", "big-3.bin\nIm Download-Ordner ist nicht genug Speicherplatz frei."}}),
            failed[0]["body"]);
  // The two that fit still run.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(2u, entries(downloads_dir()).size()) << json(entries(downloads_dir())).dump();
  quit_and_expect_clean_exit(page);
  EXPECT_TRUE(entries(downloads_dir()).empty()) << json(entries(downloads_dir())).dump();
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

TEST_F(Downloads, APageThatSavesFromATimerGetsOneFileAndTheWindowAsksAboutMore) {
  struct Case {
    const char* name;
    const char* answer;  // the button pressed
    bool is_allowed;
  };
  const Case cases[] = {{"allowed", "Erlauben", true}, {"blocked", "Blockieren", false}};
  const std::set<std::string> all = {"timer-1.txt", "timer-2.txt", "timer-3.txt",
                                     "timer-4.txt", "timer-5.txt", "timer-6.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    end_tolvi();
    notification_server_.reset();
    start_notification_server(true);
    std::error_code ignored;
    fs::remove_all(downloads_dir(), ignored);
    start_tolvi_reporting_widgets();
    const PageDocument page = wait_for_document();

    // Nobody at the keyboard: the first file to arrive (the page's blobs
    // arrive in any order) is saved, the rest held.
    save_from_a_timer(page, 5);
    const json answer = wait_for_button(c.answer);
    ASSERT_TRUE(answer.is_object()) << "no question; the window shows " << window_widgets();
    EXPECT_NE(window_labels().end(),
              std::find(window_labels().begin(), window_labels().end(),
                        "Diese Seite möchte mehrere Dateien in Ihren Download-Ordner speichern."))
        << window_widgets();
    ASSERT_TRUE(wait_until([&] { return entries(downloads_dir()).size() == 1; }))
        << json(entries(downloads_dir())).dump();
    // Held: nothing of the others written, not even their hidden folders.
    std::this_thread::sleep_for(1s);
    const std::set<std::string> first = entries(downloads_dir());
    ASSERT_EQ(1u, first.size()) << json(first).dump();
    EXPECT_TRUE(all.contains(*first.begin())) << *first.begin();

    press(answer);
    EXPECT_TRUE(wait_until([&] { return !button(c.answer).is_object(); }))
        << "the question stayed: " << window_widgets();
    // Later downloads of the page: through when allowed, cancelled unasked
    // when blocked.
    save_from_a_timer(page, 1, 6);
    const std::set<std::string> saved = c.is_allowed ? all : first;
    ASSERT_TRUE(wait_for_entries(downloads_dir(), saved))
        << json(entries(downloads_dir())).dump() << " first " << *first.begin() << " told "
        << notification_server_->calls().dump();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(saved, entries(downloads_dir()));
    EXPECT_FALSE(button(c.answer).is_object()) << "asked again: " << window_widgets();
    for (const std::string& name : saved) {
      EXPECT_EQ(name.substr(6, 1), read_file(downloads_dir() / name)) << name;
    }
    // Nothing told of the blocked ones.
    EXPECT_TRUE(notifications_titled("Download fehlgeschlagen").empty())
        << notification_server_->calls().dump();
    quit_and_expect_clean_exit(page);
  }
}

TEST_F(Downloads, ARealClickOnALinkSavesAfterThePageUsedItsOneFile) {
  server_.add_route("/app/files/a", [&](const auto&) { return attachment("a.txt", "A"); });
  start_tolvi_reporting_widgets();
  const PageDocument page = wait_for_document();
  // The page's one file of its own.
  save_from_a_timer(page, 1);
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {"timer-1.txt"}));

  // A link the user clicks with the pointer.
  click_box(place_link(page, app_url() + "files/a"));
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {"timer-1.txt", "a.txt"}))
      << json(entries(downloads_dir())).dump();
  EXPECT_EQ("A", read_file(downloads_dir() / "a.txt"));
  // It was the user's: nothing was asked.
  EXPECT_EQ(std::vector<std::string>{}, window_labels()) << window_widgets();
  quit_and_expect_clean_exit(page);
}

TEST_F(Downloads, TheUsersClickIsSavedWhileThirtyOfThePagesAreHeld) {
  server_.add_route("/app/files/a", [&](const auto&) { return attachment("a.txt", "A"); });
  start_tolvi_reporting_widgets();
  const PageDocument page = wait_for_document();
  const json link = place_link(page, app_url() + "files/a");

  save_from_a_timer(page, 30);
  const json allow = wait_for_button("Erlauben");
  ASSERT_TRUE(allow.is_object()) << "no question; the window shows " << window_widgets();
  // The page has asked for all thirty.
  ASSERT_TRUE(wait_until([&] {
    return eval(page, "return document.querySelectorAll('iframe').length;") == json(30);
  }));
  ASSERT_TRUE(wait_until([&] { return entries(downloads_dir()).size() == 1; }))
      << json(entries(downloads_dir())).dump();
  const std::string first = *entries(downloads_dir()).begin();

  click_box(link);
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {first, "a.txt"}))
      << json(entries(downloads_dir())).dump() << " requests: " << requested_paths();
  EXPECT_EQ("A", read_file(downloads_dir() / "a.txt"));

  // Allowed later, the held ones are all saved, each with its own file.
  press(allow);
  std::set<std::string> all = {"a.txt"};
  for (int n = 1; n <= 30; ++n) all.insert("timer-" + std::to_string(n) + ".txt");
  ASSERT_TRUE(wait_for_entries(downloads_dir(), all)) << json(entries(downloads_dir())).dump();
  for (int n = 1; n <= 30; ++n) {
    EXPECT_EQ(std::to_string(n),
              read_file(downloads_dir() / ("timer-" + std::to_string(n) + ".txt")))
        << n;
  }
  quit_and_expect_clean_exit(page);
}

TEST_F(Downloads, ALinkWhoseServerAnswersLateIsTheUsersAtEveryClick) {
  std::atomic<int> served{0};
  server_.add_route("/app/files/late", [&](const auto&) {
    // Longer than a click counts by its time alone.
    std::this_thread::sleep_for(7s);
    return attachment("late.txt", std::to_string(++served));
  });
  start_tolvi_reporting_widgets();
  const PageDocument page = wait_for_document();
  // The page's one file of its own is used up.
  save_from_a_timer(page, 1);
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {"timer-1.txt"}));
  const json link = place_link(page, app_url() + "files/late");

  click_box(link);
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {"timer-1.txt", "late.txt"}))
      << json(entries(downloads_dir())).dump() << window_widgets();
  click_box(link);
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {"timer-1.txt", "late.txt", "late (1).txt"}))
      << json(entries(downloads_dir())).dump() << window_widgets();
  EXPECT_EQ(std::vector<std::string>{}, window_labels()) << "asked about the user's own";

  // The page's own are blocked; the user's next click still saves.
  save_from_a_timer(page, 1, 2);
  const json block = wait_for_button("Blockieren");
  ASSERT_TRUE(block.is_object()) << "no question; the window shows " << window_widgets();
  press(block);
  ASSERT_TRUE(wait_until([&] { return !button("Blockieren").is_object(); }));
  click_box(link);
  const std::set<std::string> saved = {"timer-1.txt", "late.txt", "late (1).txt", "late (2).txt"};
  ASSERT_TRUE(wait_for_entries(downloads_dir(), saved)) << json(entries(downloads_dir())).dump();
  EXPECT_EQ("1", read_file(downloads_dir() / "late.txt"));
  EXPECT_EQ("2", read_file(downloads_dir() / "late (1).txt"));
  EXPECT_EQ("3", read_file(downloads_dir() / "late (2).txt"));
  quit_and_expect_clean_exit(page);
}

TEST_F(Downloads, OneKeyPressLetsThroughOneOfTheDownloadsItStarts) {
  start_tolvi_reporting_widgets();
  const PageDocument page = wait_for_document();
  save_from_a_timer(page, 1);
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {"timer-1.txt"}));
  // A page that saves ten files at a press of "b", inside the key's own
  // handler, and so with its gesture: each in a frame of its own, so that
  // none cancels another.
  eval(page, "const base = " + json(app_url() + "files/timer?n=").dump() + R"(;
    document.addEventListener('keydown', (event) => {
      if (event.key !== 'b') return;
      for (let n = 11; n <= 20; ++n) {
        const frame = document.createElement('iframe');
        frame.style.display = 'none';
        frame.src = base + n;
        document.body.append(frame);
      }
    });)");
  const XWindow window = wait_for_main_window();
  x11().focus(window);
  x11().press_keys({"b"});

  const json allow = wait_for_button("Erlauben");
  EXPECT_TRUE(allow.is_object()) << "no question; the window shows " << window_widgets();
  ASSERT_TRUE(wait_until([&] { return timer_requests() >= 11; })) << timer_requests();
  ASSERT_TRUE(wait_until([&] { return entries(downloads_dir()).size() == 2; }))
      << json(entries(downloads_dir())).dump();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(2u, entries(downloads_dir()).size()) << json(entries(downloads_dir())).dump();
  quit_and_expect_clean_exit(page);
}

TEST_F(Downloads, ANameOf250BytesIsSavedWhole) {
  std::string name;
  for (int i = 0; i < 123; ++i) name += "ä";
  name += ".pdf";
  ASSERT_EQ(250u, name.size());
  server_.add_route("/app/files/long", [&](const auto&) {
    return HttpResponse(200, "application/octet-stream",
                        {{"Content-Disposition",
                          "attachment; filename*=UTF-8''" + test_support::percent_encode(name)}},
                        "long");
  });
  start_notification_server(true);
  start_tolvi();
  const PageDocument page = wait_for_document();
  click_link(page, app_url() + "files/long");
  ASSERT_TRUE(wait_for_entries(downloads_dir(), {name})) << json(entries(downloads_dir())).dump();
  EXPECT_EQ("long", read_file(downloads_dir() / name));
  const std::vector<json> saved = wait_for_notifications_titled("Download abgeschlossen", 1);
  ASSERT_EQ(1u, saved.size());
  EXPECT_EQ(json({{"s", name}}), saved[0]["body"]);
  quit_and_expect_clean_exit(page);
}

TEST_F(Downloads, ABodyIsEscapedForAServerThatReadsMarkup) {
  struct Case {
    bool reads_markup;
    std::string download_body;
    std::string page_body;
  };
  const Case cases[] = {
      {true, "AT&amp;T Bericht.pdf", "AT&amp;T &lt;b&gt;Bericht&lt;/b&gt; &quot;Q1&quot;"},
      {false, "AT&T Bericht.pdf", "AT&T <b>Bericht</b> \"Q1\""},
  };
  server_.add_route("/app/files/att",
                    [&](const auto&) { return attachment("AT&T Bericht.pdf", "x"); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reads_markup ? "body-markup" : "plain bodies");
    std::error_code ignored;
    fs::remove_all(downloads_dir(), ignored);
    end_tolvi();
    notification_server_.reset();
    start_notification_server(true, c.reads_markup);
    start_tolvi();
    const PageDocument page = wait_for_document();
    click_link(page, app_url() + "files/att");
    const std::vector<json> saved = wait_for_notifications_titled("Download abgeschlossen", 1);
    ASSERT_EQ(1u, saved.size()) << notification_server_->calls().dump();
    EXPECT_EQ(json({{"s", c.download_body}}), saved[0]["body"]);
    // The page's own notifications too.
    eval(page, R"(window.tolviDesktop.notify(
        {title: 'T', body: 'AT&T <b>Bericht</b> "Q1"', bot: 'ada'});)");
    const json calls = notification_server_->wait_for_calls(2);
    ASSERT_EQ(2u, calls.size()) << calls.dump();
    EXPECT_EQ(json({{"s", c.page_body}}), calls[1]["body"]);
    quit_and_expect_clean_exit(page);
  }
}

TEST_F(Downloads, AStartRemovesTheHiddenFoldersAKilledRunLeftAndNothingElse) {
  // What a killed run left, and the user's own hidden files and folders.
  const fs::path stale = downloads_dir() / ".tolvi-download-Ab12Cd";
  write_file(stale / "file.wkdownload", "half");
  write_file(downloads_dir() / ".tolvi-download-Ef34Gh" / "file", "whole");
  write_file(downloads_dir() / ".hidden", "mine");
  write_file(downloads_dir() / ".tolvi-download-notes" / "notes.txt", "mine too");
  write_file(downloads_dir() / "report.pdf", "kept");
  start_tolvi();
  const PageDocument page = wait_for_document();
  EXPECT_TRUE(wait_for_entries(downloads_dir(), {".hidden", ".tolvi-download-notes", "report.pdf"}))
      << json(entries(downloads_dir())).dump();
  EXPECT_EQ("mine", read_file(downloads_dir() / ".hidden"));
  EXPECT_EQ("mine too", read_file(downloads_dir() / ".tolvi-download-notes" / "notes.txt"));
  EXPECT_EQ("kept", read_file(downloads_dir() / "report.pdf"));
  quit_and_expect_clean_exit(page);
}

}  // namespace
}  // namespace e2e
