// Where addresses go: inside the server address they load in the window;
// everything else, and every new window, goes to the desktop's default
// application (the sandbox's recording opener) while the page stays.

#include "tolvi_test.h"

namespace e2e {
namespace {

using Navigation = TolviTest;

enum class Action {
  Link,           // a real click on a link
  NewWindowLink,  // a real click on a link with target=_blank
  WindowOpen,     // a real click on a button that calls window.open
  Frame,          // an iframe inserted by the page
};

/// Makes the page ask for `url` in the way `action` says.
std::string snippet_for(Action action, const std::string& url) {
  const std::string quoted = json(url).dump();
  switch (action) {
    case Action::Link:
      return "page.armLink(" + quoted + ");";
    case Action::NewWindowLink:
      return "page.armLink(" + quoted + ", \"_blank\");";
    case Action::WindowOpen:
      return "page.armButton(() => { window.open(" + quoted + "); });";
    case Action::Frame:
      return "const frame = document.createElement(\"iframe\"); frame.id = \"outside\";"
             "frame.src = " +
             quoted + "; document.body.append(frame);";
  }
  return "";
}

bool needs_click(Action action) { return action != Action::Frame; }

TEST_F(Navigation, OutsideAddressesAndNewWindowsGoToTheDefaultApplication) {
  struct Case {
    const char* why;
    Action action;
    std::string url;
    std::string opened;  // what the default application must be given
  };
  const std::string origin = server_.origin();
  const std::string outside_path = origin + "/appx/index.html";
  const Case cases[] = {
      {"a link to a web address elsewhere", Action::Link,
       "https://example.invalid/outside?q=1#part", "https://example.invalid/outside?q=1#part"},
      {"a link to a plain http address elsewhere", Action::Link, "http://example.invalid/plain",
       "http://example.invalid/plain"},
      {"a link to an address that merely begins with the server address", Action::Link,
       outside_path, outside_path},
      {"a mail link", Action::Link, "mailto:someone@example.invalid?subject=Hello",
       "mailto:someone@example.invalid?subject=Hello"},
      {"a new-window link to the server's own address", Action::NewWindowLink,
       app_url() + "index.html?from=blank", app_url() + "index.html?from=blank"},
      {"window.open of the server's own address", Action::WindowOpen,
       app_url() + "index.html?from=open", app_url() + "index.html?from=open"},
      {"window.open of an address elsewhere", Action::WindowOpen, "https://example.invalid/opened",
       "https://example.invalid/opened"},
      {"a link whose server answer redirects elsewhere", Action::Link,
       app_url() + "redirect?to=" + percent_encode("https://example.invalid/redirected"),
       "https://example.invalid/redirected"},
      {"an embedded frame outside the server address", Action::Frame, origin + "/appx/frame.html",
       origin + "/appx/frame.html"},
  };

  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();

  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::size_t clicks_before =
        reports_where([](const json& r) { return r.value("kind", "") == "clicked"; }).size();
    eval(page, snippet_for(c.action, c.url));
    if (needs_click(c.action)) {
      x11().click(window, 640, 410);
      ASSERT_TRUE(wait_until([&] {
        return reports_where([](const json& r) {
                 return r.value("kind", "") == "clicked";
               }).size() > clicks_before;
      })) << "the click did not reach the page";
    }
    expected.push_back(c.opened);
    EXPECT_EQ(expected, sandbox_.wait_for_opened(expected.size()));

    // The same document still answers, at the same address.
    EXPECT_EQ(app_url(), eval(page, "page.disarm(); return location.href;"));
    if (c.action == Action::Frame) {
      EXPECT_EQ("about:blank", eval(page, R"(
        const frame = document.getElementById("outside");
        const address = frame.contentWindow.location.href;
        frame.remove();
        return address;
      )"));
    }
  }

  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_EQ(expected, sandbox_.opened()) << "something else was handed to the desktop";
  EXPECT_TRUE(reports_where([](const json& r) { return r.value("kind", "") == "unload"; }).empty())
      << "the page was left";
  for (const HttpRequest& request : server_.requests()) {
    EXPECT_FALSE(request.path.starts_with("/appx")) << "loaded in the window: " << request.target;
  }
  quit_and_expect_clean_exit(page);
}

TEST_F(Navigation, AddressesInsideTheServerLoadInTheWindow) {
  const std::string origin = server_.origin();
  const std::string inside[] = {
      app_url() + "index.html?second",
      origin + "/app",  // the server address itself, without the trailing "/"
      origin + "/app?query=1",
      origin + "/app#fragment",
  };

  start_tolvi();
  PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  for (const std::string& url : inside) {
    SCOPED_TRACE(url);
    eval(page, "page.armLink(" + json(url).dump() + ");");
    x11().click(window, 640, 410);
    page = wait_for_document();
    EXPECT_EQ(url, page.hello["href"]);
    EXPECT_EQ("linux", page.hello["platform"]);
  }
  // The last document is still admitted.
  EXPECT_EQ(json(nullptr), eval(page, "return await window.tolviDesktop.updateState();"));
  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_EQ(std::vector<std::string>{}, sandbox_.opened());
  quit_and_expect_clean_exit(page);
}

}  // namespace
}  // namespace e2e
