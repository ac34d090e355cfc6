// tolvi speaks its user's language: its own texts (the tray menu, the
// notification action, the local pages) in the locale's language where a
// catalog has it and in tolvi's own German elsewhere, and the page is told
// the user's languages.

#include <cctype>
#include <filesystem>
#include <ostream>

#include "desktop_services.h"
#include "support/test_locales.h"

namespace e2e {
namespace {

struct Language {
  std::string locale;
  /// The tray menu for one assistant that is writing and one with news.
  std::vector<std::string> menu;
  /// The label of a notification's action.
  std::string action;
  /// The local page's headline and button for a server that hung up.
  std::string heading;
  std::string button;
  /// What the page's server hears in Accept-Language (WebKit's reading of
  /// the locale); empty: not checked.
  std::string accept_language;
};

/// The test's name in CTest's list: the locale.
void PrintTo(const Language& language, std::ostream* out) { *out << language.locale; }

const std::vector<std::string> GERMAN_MENU = {"Kelbor öffnen",
                                              "---",
                                              "Ada · schreibt … {32x32 ff0000ff}",
                                              "Bo_b · neu {32x32 00ff7fff}",
                                              "---",
                                              "[x] Mitteilungen",
                                              "Einstellungen …",
                                              "---",
                                              "Kelbor beenden"};
const std::vector<std::string> ENGLISH_MENU = {"Open Kelbor",
                                               "---",
                                               "Ada · writing… {32x32 ff0000ff}",
                                               "Bo_b · new {32x32 00ff7fff}",
                                               "---",
                                               "[x] Notifications",
                                               "Settings…",
                                               "---",
                                               "Quit Kelbor"};

const Language LANGUAGES[] = {
    {"C.UTF-8", GERMAN_MENU, "öffnen", "Der Server ist nicht erreichbar", "Erneut versuchen", ""},
    {"de_DE.UTF-8", GERMAN_MENU, "öffnen", "Der Server ist nicht erreichbar", "Erneut versuchen",
     "de-DE"},
    {"en_US.UTF-8", ENGLISH_MENU, "Open", "The server could not be reached", "Try again", "en-US"},
    // No catalog of its own: English's.
    {"en_GB.UTF-8", ENGLISH_MENU, "Open", "The server could not be reached", "Try again", "en-GB"},
    // No catalog for French: tolvi's own German.
    {"fr_FR.UTF-8", GERMAN_MENU, "öffnen", "Der Server ist nicht erreichbar", "Erneut versuchen",
     "fr-FR"},
};

class Languages : public DesktopTest, public testing::WithParamInterface<Language> {
 protected:
  /// tolvi in `locale`, its local pages driven by the test.
  TolviProcess& start_in(const std::string& locale) {
    TolviOptions options{.env = {{"LD_PRELOAD", TOLVI_E2E_DRIVEN_LOCAL_PAGES},
                                 {"TOLVI_E2E_LOCAL_PAGE_SCRIPT", app_url() + "driver.js"}}};
    for (const auto& [name, value] : test_support::locale_environment(locale)) {
      options.env[name] = value;
    }
    return start_tolvi(options);
  }

  /// The Accept-Language header of the first request for the page.
  std::string accept_language() const {
    for (const HttpRequest& request : server_.requests()) {
      if (request.path != "/app/") continue;
      const auto header = request.headers.find("accept-language");
      return header == request.headers.end() ? "(none)" : header->second;
    }
    return "(no request)";
  }
};

TEST_P(Languages, TrayNotificationAndLocalPageSpeakTheLocalesLanguage) {
  const Language& language = GetParam();
  FakeTrayHost& host = start_tray_host();
  FakeNotificationServer& notifications = start_notification_server(false);
  // An address of the server that the server hangs up on: the shell shows
  // its local page for it.
  server_.add_route("/app/gone", [](const HttpRequest&) {
    HttpResponse response;
    response.hang_up = true;
    return response;
  });
  start_in(language.locale);
  const PageDocument page = wait_for_document();
  if (!language.accept_language.empty()) {
    EXPECT_EQ(language.accept_language, accept_language());
  }

  ASSERT_TRUE(host.wait_for_item()) << host.describe();
  send_state(
      page,
      {{"bots",
        {{{"id", "a"}, {"name", "Ada"}, {"color", "#ff0000"}, {"unread", false}, {"running", true}},
         {{"id", "b"},
          {"name", "Bo_b"},
          {"color", "#00ff7f"},
          {"unread", true},
          {"running", false}}}},
       {"badge", 0},
       {"notifications", true},
       {"tray", true},
       {"show_badge", true}});
  std::vector<std::string> menu;
  wait_until([&] {
    const auto layout = host.menu();
    menu = layout ? menu_lines(*layout) : std::vector<std::string>{};
    return menu == language.menu;
  });
  EXPECT_EQ(language.menu, menu);

  eval(page, R"(window.tolviDesktop.notify({title: "Ada", body: "fertig", bot: "a"});)");
  const json calls = notifications.wait_for_calls(1);
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(json({{"as", {{{"s", "default"}}, {{"s", language.action}}}}}), calls[0]["actions"]);
  // The page's own texts stay as the page wrote them.
  EXPECT_EQ(json({{"s", "fertig"}}), calls[0]["body"]);

  run(page, "location.href = " + json(app_url() + "gone").dump() + ";");
  const PageDocument local = wait_for_document();
  ASSERT_EQ("about:blank", local.hello["href"]) << "not a local page";
  EXPECT_EQ(json({{"heading", language.heading}, {"button", language.button}}), eval(local, R"(
    return {heading: document.querySelector("h1").textContent,
            button: document.querySelector("a.button").textContent};
  )"));

  quit_from_tray_and_expect_clean_exit(host, language.menu.back());
}

INSTANTIATE_TEST_SUITE_P(Locales, Languages, testing::ValuesIn(LANGUAGES),
                         [](const testing::TestParamInfo<Language>& param) {
                           std::string name = param.param.locale;
                           for (char& c : name) {
                             if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
                           }
                           return name;
                         });

using CatalogPlace = DesktopTest;

TEST_F(CatalogPlace, CatalogsBesideTheExecutablesDirectoryAreTheOnesRead) {
  // tolvi installed below a prefix of its own, with a catalog there that
  // translates one text only, and differently from the build's.
  namespace fs = std::filesystem;
  const fs::path prefix = sandbox_.root() / "prefix";
  fs::create_directories(prefix / "bin");
  fs::copy_file(TolviProcess::executable(), prefix / "bin" / "tolvi");
  const fs::path catalog = prefix / "share/locale/en/LC_MESSAGES/tolvi.mo";
  fs::create_directories(catalog.parent_path());
  const fs::path po = sandbox_.root() / "en.po";
  write_file(po,
             "msgid \"\"\n"
             "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
             "msgid \"%s beenden\"\n"
             "msgstr \"Leave %s\"\n");
  ASSERT_TRUE(test_support::run_command({"msgfmt", "-o", catalog.string(), po.string()}));

  FakeTrayHost& host = start_tray_host();
  TolviOptions options{.executable = prefix / "bin" / "tolvi"};
  for (const auto& [name, value] : test_support::locale_environment("en_US.UTF-8")) {
    options.env[name] = value;
  }
  start_tolvi(options);
  const PageDocument page = wait_for_document();
  ASSERT_TRUE(host.wait_for_item()) << host.describe();
  const auto layout = host.menu();
  ASSERT_TRUE(layout) << host.describe();
  EXPECT_EQ((std::vector<std::string>{"Kelbor öffnen", "---", "Leave Kelbor"}),
            menu_lines(*layout));
  quit_and_expect_clean_exit(page);
}

}  // namespace
}  // namespace e2e
