// The shell's life: start-up, the main window, the keyboard shortcuts, the
// ways it ends, its silence, and the website data it keeps between runs.

#include <sys/stat.h>

#include <algorithm>

#include "tolvi_test.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using Shell = TolviTest;

// Uses run rather than eval for the quit message: the process may end before the page can report a
// result, and eval would then fail the test for want of an answer.
TEST_F(Shell, QuitMessageEndsWithStatusZero) {
  start_tolvi();
  const PageDocument page = wait_for_document();
  run(page, R"(window.ipc.postMessage('{"type":"quit"}');)");
  expect_clean_exit();
}

TEST_F(Shell, WindowManagerCloseEndsWithStatusZero) {
  start_tolvi();
  wait_for_document();
  // No tray host is started here, so there is nothing to hide to and the close request ends the
  // process. With a host on the bus the same request would only hide the window.
  x11().request_close(wait_for_main_window());
  expect_clean_exit();
}

TEST_F(Shell, MainWindowIsTitledTolviWithItsSizes) {
  start_tolvi();
  const PageDocument page = wait_for_document();
  // Makes sure the page's title differs from the window's; were both the same, finding the window
  // by title would not show whose title it carries.
  ASSERT_EQ("tolvi end-to-end page", page.hello["title"]);

  // Found by its exact title although the page has a title of its own.
  const XWindow window = wait_for_main_window();
  EXPECT_EQ("Tolvi", x11().title(window));
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((WindowSize{1280, 820}), x11().size(window));
  EXPECT_EQ((WindowSize{420, 560}), x11().min_size(window));
  quit_and_expect_clean_exit(page);
}

TEST_F(Shell, KeyboardShortcutsOpenSettingsAndQuit) {
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  x11().focus(window);
  // Focus travels from the X server to the page asynchronously, and keys pressed before it arrives
  // could miss the page, so the page itself is asked until it agrees.
  ASSERT_TRUE(wait_until([&] { return eval(page, "return document.hasFocus();") == true; }))
      << "the page never got the keyboard focus";

  // Combinations the shortcuts must ignore, then Ctrl+, as the positive
  // control: key events arrive in order, so once its event is in, the others
  // have been handled.
  x11().press_keys({"Control_L", "Alt_L", "comma"});
  x11().press_keys({"Control_L", "Shift_L", "q"});
  x11().press_keys({"Control_L", "comma"});
  const auto opened = wait_for_report([](const json& r) {
    return r.value("kind", "") == "event" && r.value("name", "") == "tolvi:open-settings";
  });
  ASSERT_TRUE(opened) << "Ctrl+, raised no tolvi:open-settings";
  EXPECT_EQ(json(nullptr), (*opened)["detail"]);

  // Leaves time for a surplus event to arrive. The exact comparison that follows then proves that
  // Ctrl+Alt+, raised nothing: a second event would make the array two entries long.
  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_EQ(json::parse(R"([{"name": "tolvi:open-settings", "detail": null}])"),
            eval(page, "return page.events;"));
  EXPECT_TRUE(tolvi().is_running()) << "Ctrl+Shift+Q quit";

  x11().press_keys({"Control_L", "q"});
  expect_clean_exit();
}

TEST_F(Shell, WithoutDisplayExitsWithStatus101) {
  // No document is awaited, since without a display none will report. Both variables are removed
  // so that neither X11 nor Wayland can be reached.
  start_tolvi({.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}});
  EXPECT_EQ(ExitStatus::with_code(101), tolvi().wait_exit());
  EXPECT_NE(std::string::npos, tolvi().standard_error().find("Failed to initialize gtk backend!"))
      << tolvi().standard_error();
}

TEST_F(Shell, NormalRunLeavesStandardErrorEmpty) {
  start_tolvi();
  const PageDocument page = wait_for_document();
  wait_for_main_window();
  // Calls each desktop function once and posts text that is not JSON, which must be ignored
  // without a word. Awaiting updateState last gives eval a result to wait for; null means that no
  // update is on offer.
  EXPECT_EQ(json(nullptr), eval(page, R"(
    const desktop = window.tolviDesktop;
    desktop.state({
      bots: [{ id: "b1", name: "Ada", color: "#3366ff", unread: true, running: false }],
      badge: 1, notifications: true, tray: true, show_badge: true,
    });
    desktop.notify({ title: "Hello", body: "From the end-to-end test", bot: "b1" });
    desktop.permission();
    desktop.update();
    window.ipc.postMessage("not a message");
    return await desktop.updateState();
  )"));
  // Output may come late from calls that were not awaited, so they get time before the quit helper
  // checks that standard error is empty.
  std::this_thread::sleep_for(SETTLE_TIME);
  quit_and_expect_clean_exit(page);
}

TEST_F(Shell, ServerUrlWithTrailingSlashesIsLoadedWithAllOfThem) {
  const std::string url = server_.origin() + "/app///";
  start_tolvi({.server_url = url});
  const PageDocument page = wait_for_document();
  // Compares the whole address: a start that trimmed "/app///" to "/app/" would still load a page
  // but fail here.
  EXPECT_EQ(url, page.hello["href"]);
  // The server address is the URL without its slashes, and the page lies
  // under it: its messages are admitted.
  EXPECT_EQ(json(nullptr), eval(page, "return await window.tolviDesktop.updateState();"));
  quit_and_expect_clean_exit(page);
}

TEST_F(Shell, SignedInSessionSurvivesARestart) {
  // Max-Age makes the cookie persistent, as one without it would end with the browser session.
  // HttpOnly hides it from scripts, so document.cookie shows only "visible=yes" in both runs, and
  // the session has to be looked for in the cookie file and the request header.
  server_.add_route("/app/login", [](const HttpRequest&) {
    return HttpResponse{
        200,
        "text/plain",
        {{"Set-Cookie", "session=signed-in-user; Path=/; Max-Age=3600; HttpOnly; SameSite=Lax"}},
        "welcome\n"};
  });
  const fs::path data_dir = sandbox_.data_home() / "tolvi";

  // A permissive umask must not make the stored session readable by others.
  start_tolvi({.umask = 0});
  const PageDocument first = wait_for_document();
  // The relative "login" resolves against the page at /app/ and so reaches the route added above.
  EXPECT_EQ("visible=yes", eval(first, R"(
    await fetch("login", { method: "POST" });
    document.cookie = "visible=yes; Max-Age=3600; Path=/";
    localStorage.setItem("tolvi-e2e", "kept");
    return document.cookie;
  )"));
  // Quits only once the cookie is on disk, so this test does not depend on what is written during
  // the exit.
  EXPECT_TRUE(wait_until([&] {
    return read_file(data_dir / "cookies").find("signed-in-user") != std::string::npos;
  })) << "the cookie never reached "
      << data_dir / "cookies";
  quit_and_expect_clean_exit(first);

  struct stat info {};
  ASSERT_EQ(0, stat(data_dir.c_str(), &info)) << data_dir;
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mask drops the file type and keeps the permission, set-id and sticky bits: a directory's
  // 040700 becomes 0700, while 0755 or a stray sticky bit fails.
  EXPECT_EQ(0700u, info.st_mode & 07777) << std::oct << (info.st_mode & 07777);
  EXPECT_TRUE(fs::is_regular_file(data_dir / "cookies"));

  // The server outlives both runs and keeps one list of requests. Counting after the first run has
  // ended marks where the second begins: with 5 requests so far, the search starts at index 5.
  const std::size_t requests_before = server_.requests().size();
  start_tolvi();
  const PageDocument second = wait_for_document();
  // A local copy, because the iterators below must stay valid for as long as page_request is used.
  const auto requests = server_.requests();
  const auto page_request =
      std::find_if(requests.begin() + static_cast<std::ptrdiff_t>(requests_before), requests.end(),
                   [](const HttpRequest& request) {
                     return request.method == "GET" && request.path == "/app/";
                   });
  ASSERT_NE(requests.end(), page_request) << "the second run did not load the page";
  // A request without cookies yields an empty string, so the checks below fail with a message
  // instead of at() throwing.
  const std::string cookie_header =
      page_request->headers.contains("cookie") ? page_request->headers.at("cookie") : "";
  EXPECT_NE(std::string::npos, cookie_header.find("session=signed-in-user")) << cookie_header;
  EXPECT_NE(std::string::npos, cookie_header.find("visible=yes")) << cookie_header;
  EXPECT_EQ(json::parse(R"({"storage": "kept", "cookie": "visible=yes"})"), eval(second, R"(
    return { storage: localStorage.getItem("tolvi-e2e"), cookie: document.cookie };
  )"));
  quit_and_expect_clean_exit(second);
}

TEST_F(Shell, DataDirectoryReachedThroughTheUsersLinkIsUsed) {
  // The user moved the data to another disk and left a link in its place.
  const fs::path moved = sandbox_.root() / "other-disk/tolvi";
  fs::create_directories(moved);
  // Sets 0755 explicitly, whatever the umask of the test run, so that the 0700 found at the end
  // can only come from tolvi tightening the link's target.
  fs::permissions(moved,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  const fs::path link = sandbox_.data_home() / "tolvi";
  fs::create_directory_symlink(moved, link);

  start_tolvi();
  const PageDocument page = wait_for_document();
  EXPECT_EQ("kept", eval(page, R"(
    localStorage.setItem("tolvi-e2e", "kept");
    return localStorage.getItem("tolvi-e2e");
  )"));
  quit_and_expect_clean_exit(page);

  // The link itself must survive: replacing it with a real directory would leave the user's moved
  // data behind.
  EXPECT_TRUE(fs::is_symlink(link));
  struct stat info {};
  ASSERT_EQ(0, stat(moved.c_str(), &info)) << moved;
  EXPECT_EQ(0700u, info.st_mode & 07777) << std::oct << (info.st_mode & 07777);
  EXPECT_FALSE(fs::is_empty(moved)) << "the website data went elsewhere";
}

}  // namespace
}  // namespace e2e
