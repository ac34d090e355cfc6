// tolvi from the outside: links of its own scheme opened by the desktop, the
// command line that refuses anything else, and the start at login that the
// page turns on and off, run as the session would run it.

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "desktop_services.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using Links = DesktopTest;
using StartAtLogin = DesktopTest;

/// The link of the tests: a conversation's address with an escaped "ä".
constexpr const char* LINK = "tolvi://bot/b2?x=%C3%A4";

/// The processes of the build's tolvi that run in this test's sandbox.
std::vector<pid_t> sandbox_tolvis(const DesktopSandbox& sandbox) {
  std::error_code error;
  const fs::path executable = fs::canonical(TolviProcess::executable());
  const std::string runtime = "XDG_RUNTIME_DIR=" + sandbox.runtime_dir().string();
  std::vector<pid_t> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
    if (error || exe != executable) continue;
    std::ifstream environ_file(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ_file, variable, '\0')) {
      if (variable == runtime) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

/// The events "tolvi:open-url" of one document.
std::vector<json> link_events_of(const std::vector<json>& events, const std::string& document) {
  std::vector<json> of_document;
  for (const json& event : events) {
    if (event.value("doc", "") == document) of_document.push_back(event);
  }
  return of_document;
}

TEST_F(Links, GioOpenReachesTheRunningTolviInTheTrayAndLeavesNoSecondProcess) {
  install_desktop_entry(sandbox_);
  start_tray_host();
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  close_to_tray(window);

  SpawnOptions open;
  open.argv = {"/usr/bin/gio", "open", LINK};
  open.env = tolvi_environment(sandbox_, shared_xvfb().display(), bus_.address(),
                               {.server_url = app_url()});
  open.inherit_stderr = true;
  Subprocess gio(open);
  EXPECT_EQ(ExitStatus::with_code(0), gio.wait_exit(DEFAULT_TIMEOUT));

  const std::vector<json> events = wait_for_page_events("tolvi:open-url", 1);
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(json(LINK), events[0]["detail"]);
  EXPECT_EQ(page.id, events[0]["doc"]);
  EXPECT_TRUE(wait_shown(window)) << "the running tolvi did not show its window";
  // The start that gio made handed the link over and ended.
  EXPECT_TRUE(wait_until([&] { return sandbox_tolvis(sandbox_).size() == 1; }))
      << sandbox_tolvis(sandbox_).size() << " tolvi processes";
  EXPECT_EQ(std::vector<pid_t>{tolvi().pid()}, sandbox_tolvis(sandbox_));
  EXPECT_EQ(1u, reports_where([](const json& r) { return r.value("kind", "") == "hello"; }).size());
  quit_from_tray_and_expect_clean_exit(*tray_host_);
}

TEST_F(Links, AFirstStartWithALinkRaisesItOnceTheLoadedPageListensAndNotOnReload) {
  start_tolvi({.args = {LINK}});
  const PageDocument page = wait_for_document();
  wait_for_main_window();
  const std::vector<json> events = wait_for_page_events("tolvi:open-url", 1);
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(json(LINK), events[0]["detail"]);
  EXPECT_EQ(page.id, events[0]["doc"]);
  // The page's own scripts had run and it had finished loading.
  EXPECT_EQ("complete", events[0]["ready"]);

  run(page, "location.reload();");
  const PageDocument reloaded = wait_for_document();
  // The reloaded page answers, so an event raised on its load would be here.
  EXPECT_EQ(json(nullptr), eval(reloaded, "return await window.tolviDesktop.updateState();"));
  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_EQ(1u, page_events("tolvi:open-url").size());
  EXPECT_TRUE(link_events_of(page_events("tolvi:open-url"), reloaded.id).empty());
  quit_and_expect_clean_exit(reloaded);
}

TEST_F(Links, RefusedArgumentsEndWithStatusTwoAndReachNoPage) {
  // A running tolvi in the tray: a refused start must not hand anything
  // over to it either.
  start_tray_host();
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  close_to_tray(window);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string line;
  };
  const std::string usage = " (usage: tolvi [--hidden] [tolvi://...])\n";
  const std::vector<Case> cases = {
      {"another scheme", {"https://example.test/"}, "argument 1 is not a tolvi:// link"},
      {"a file address", {"file:///etc/hostname"}, "argument 1 is not a tolvi:// link"},
      {"a file", {"/etc/hostname"}, "argument 1 is not a tolvi:// link"},
      {"empty", {""}, "argument 1 is not a tolvi:// link"},
      {"over 8 KiB",
       {"tolvi://" + std::string(8192 - 7, 'a')},
       "argument 1 is longer than 8192 bytes"},
      {"not UTF-8", {"tolvi://\xff"}, "argument 1 is not UTF-8 text"},
      {"two links", {"tolvi://a", "tolvi://b"}, "argument 2 is a second link"},
      {"an unknown option", {"--verbose"}, "argument 1 is an unknown option"},
      {"an unknown option after a link", {LINK, "--help"}, "argument 2 is an unknown option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TolviProcess> refused = start_second({.args = c.args});
    EXPECT_EQ(ExitStatus::with_code(2), refused->wait_exit());
    EXPECT_EQ("Error: " + c.line + usage, refused->standard_error());
    refused->kill();
  }
  // A start that is taken shows the window: the refused ones would have by
  // now.
  std::unique_ptr<TolviProcess> taken = start_second({.args = {"tolvi://after"}});
  EXPECT_EQ(ExitStatus::with_code(0), taken->wait_exit());
  const std::vector<json> events = wait_for_page_events("tolvi:open-url", 1);
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(json("tolvi://after"), events[0]["detail"]);
  EXPECT_EQ(1u, reports_where([](const json& r) { return r.value("kind", "") == "hello"; }).size());
  EXPECT_EQ(std::vector<pid_t>{tolvi().pid()}, sandbox_tolvis(sandbox_));
  taken->kill();
  quit_and_expect_clean_exit(page);
}

TEST_F(Links, AStartWithHiddenShowsNothingOfTheRunningTolvi) {
  start_tray_host();
  start_tolvi();
  const PageDocument page = wait_for_document();
  const XWindow window = wait_for_main_window();
  close_to_tray(window);

  std::unique_ptr<TolviProcess> hidden = start_second({.args = {"--hidden"}});
  EXPECT_EQ(ExitStatus::with_code(0), hidden->wait_exit());
  EXPECT_EQ("", hidden->standard_error());
  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_FALSE(x11().is_viewable(window));
  // A link comes through with --hidden too, and shows the window: the
  // positive control that the window would be shown by now.
  std::unique_ptr<TolviProcess> linked = start_second({.args = {"--hidden", LINK}});
  EXPECT_EQ(ExitStatus::with_code(0), linked->wait_exit());
  const std::vector<json> events = wait_for_page_events("tolvi:open-url", 1);
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(json(LINK), events[0]["detail"]);
  EXPECT_TRUE(wait_shown(window));
  quit_and_expect_clean_exit(page);
}

// --- The start at login -------------------------------------------------------

/// The program and arguments of the Exec key of the desktop entry at
/// `path`, as a launcher reads them.
std::vector<std::string> entry_command(const fs::path& path) {
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  std::vector<std::string> argv;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &error)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    gchar** parsed = nullptr;
    if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &parsed, nullptr)) {
      for (gchar** arg = parsed; *arg != nullptr; ++arg) argv.emplace_back(*arg);
    }
    g_strfreev(parsed);
    g_free(exec);
  }
  g_clear_error(&error);
  g_key_file_free(file);
  if (argv.empty()) throw std::runtime_error("no Exec in " + path.string());
  return argv;
}

/// desktop-file-validate's verdict on the entry: "" when it is valid.
std::string validate_entry(const fs::path& path) {
  SpawnOptions options;
  options.argv = {"desktop-file-validate", path.string()};
  options.capture_stdout = true;
  Subprocess validate(options);
  std::string output;
  while (std::optional<std::string> line = read_line(validate.stdout_fd(), DEFAULT_TIMEOUT)) {
    output += *line + "\n";
  }
  const std::optional<ExitStatus> status = validate.wait_exit(DEFAULT_TIMEOUT);
  if (status != ExitStatus::with_code(0)) output += "exit status not 0";
  return output;
}

/// Whether the session's loader of autostart entries (GLib's, as GNOME's
/// session uses it) takes the entry at `path`: it also looks for the
/// program, by the Exec value before its field codes are expanded.
bool is_loaded_by_the_session(const fs::path& path) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  if (info == nullptr) return false;
  g_object_unref(info);
  return true;
}

fs::path autostart_entry(const DesktopSandbox& sandbox) {
  return sandbox.config_home() / "autostart" / "de.tolvi.Tolvi.desktop";
}

TEST_F(StartAtLogin, ThePageTurnsItOnAndOffAndSeesWhatTheUserDid) {
  start_tolvi();
  const PageDocument page = wait_for_document();
  const fs::path entry = autostart_entry(sandbox_);
  const auto is_on = [&] { return eval(page, "return await window.tolviDesktop.startAtLogin();"); };
  const auto turn = [&](bool on) {
    return eval(page, std::string("return await window.tolviDesktop.setStartAtLogin(") +
                          (on ? "true" : "false") + ");");
  };

  EXPECT_EQ(json(false), is_on());
  EXPECT_EQ(json(true), turn(true));
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_EQ("", validate_entry(entry));
  EXPECT_EQ(
      (std::vector<std::string>{fs::canonical(TolviProcess::executable()).string(), "--hidden"}),
      entry_command(entry));
  EXPECT_TRUE(is_loaded_by_the_session(entry));
  EXPECT_EQ(json(true), is_on());
  // Written through a temporary name: nothing else is left in the folder.
  EXPECT_EQ(1,
            std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()));

  // What the desktop's settings do to the entry counts at once.
  const std::string written = read_file(entry);
  struct Case {
    const char* what;
    std::string entry;
    bool is_on;
  };
  const std::vector<Case> cases = {
      {"disabled (Hidden)", written + "Hidden=true\n", false},
      {"disabled (GNOME's switch)",
       "[Desktop Entry]\nType=Application\nName=Tolvi\nExec=tolvi\n"
       "X-GNOME-Autostart-enabled=false\n",
       false},
      {"enabled again by hand", written, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(entry, c.entry);
    EXPECT_EQ(json(c.is_on), is_on());
  }
  // Turning it on again rewrites a disabled entry.
  write_file(entry, written + "Hidden=true\n");
  EXPECT_EQ(json(true), turn(true));
  EXPECT_EQ(written, read_file(entry));

  EXPECT_EQ(json(false), turn(false));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(json(false), is_on());
  // Removed in the desktop's settings while it was on.
  EXPECT_EQ(json(true), turn(true));
  fs::remove(entry);
  EXPECT_EQ(json(false), is_on());
  EXPECT_EQ(json(false), turn(false));

  // An entry that cannot be written (a folder has its name): false, and
  // nothing changed or left behind.
  fs::create_directories(entry / "kept");
  EXPECT_EQ(json(false), turn(true));
  EXPECT_EQ(json(false), is_on());
  EXPECT_TRUE(fs::exists(entry / "kept"));
  EXPECT_EQ(1,
            std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()));
  quit_and_expect_clean_exit(page);
}

TEST_F(StartAtLogin, AnInstallPathTheSessionCannotStartIsRefusedWithOneLine) {
  struct Case {
    const char* folder;
    bool is_written;
  };
  // Characters the entry quotes or escapes are written; "%" cannot be
  // written so that the session's loader finds the program.
  const Case cases[] = {{"Programme 100%", false}, {"a b $c \"d\" `e` \\f", true}};
  const fs::path entry = autostart_entry(sandbox_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    end_tolvi();
    const fs::path executable = sandbox_.root() / c.folder / "tolvi";
    fs::create_directories(executable.parent_path());
    fs::copy_file(TolviProcess::executable(), executable, fs::copy_options::overwrite_existing);
    start_tolvi({.executable = executable});
    const PageDocument page = wait_for_document();
    EXPECT_EQ(json(c.is_written),
              eval(page, "return await window.tolviDesktop.setStartAtLogin(true);"));
    EXPECT_EQ(json(c.is_written), eval(page, "return await window.tolviDesktop.startAtLogin();"));
    EXPECT_EQ(c.is_written, fs::exists(entry));
    if (c.is_written) {
      EXPECT_TRUE(is_loaded_by_the_session(entry));
      EXPECT_EQ((std::vector<std::string>{executable.string(), "--hidden"}), entry_command(entry));
      EXPECT_EQ(json(false),
                eval(page, "return await window.tolviDesktop.setStartAtLogin(false);"));
    }
    run(page, R"(window.ipc.postMessage('{"type":"quit"}');)");
    EXPECT_EQ(ExitStatus::with_code(0), tolvi().wait_exit());
    const std::string said = tolvi().standard_error();
    if (c.is_written) {
      EXPECT_EQ("", said);
    } else {
      EXPECT_EQ("Warning: cannot start at login: the desktop cannot start " + executable.string() +
                    " from an autostart entry\n",
                said);
    }
  }
}

TEST_F(StartAtLogin, TheEntryStartsTolviInTheTrayWhereThereIsOneAndShownElsewhere) {
  {
    start_tolvi();
    const PageDocument page = wait_for_document();
    ASSERT_EQ(json(true), eval(page, "return await window.tolviDesktop.setStartAtLogin(true);"));
    quit_and_expect_clean_exit(page);
  }
  const std::vector<std::string> command = entry_command(autostart_entry(sandbox_));
  ASSERT_EQ(2u, command.size());
  const TolviOptions at_login{.executable = fs::path(command[0]), .args = {command[1]}};

  // Without a tray: shown, so that the user can reach it.
  start_tolvi(at_login);
  const PageDocument shown = wait_for_document();
  wait_for_main_window();
  quit_and_expect_clean_exit(shown);

  // With a tray host: the page loads out of sight, and the tray icon brings
  // it back.
  FakeTrayHost& host = start_tray_host();
  start_tolvi(at_login);
  wait_for_document();
  ASSERT_TRUE(host.wait_for_item()) << host.describe();
  const std::optional<XWindow> window = x11().find_window("Tolvi", tolvi().pid());
  EXPECT_TRUE(!window || !x11().is_viewable(*window)) << "the window shows";
  const auto layout = host.menu();
  ASSERT_TRUE(layout) << host.describe();
  const auto open = menu_item_id(*layout, "Kelbor öffnen");
  ASSERT_TRUE(open) << host.describe();
  ASSERT_EQ("", host.click(*open));
  wait_for_main_window();
  quit_from_tray_and_expect_clean_exit(host);
}

}  // namespace
}  // namespace e2e
