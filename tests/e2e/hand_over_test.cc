// What the user hands the page from the desktop: a picture pasted from the
// clipboard of another program, a file dropped from another program, a file
// chosen in the desktop's own dialog, and the voice from a real sound server.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "desktop_services.h"
#include "support/test_locales.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* PYTHON = "/usr/bin/python3";

/// A GTK program of the test-support directory on the test's display (a
/// clipboard holder, a drag source), running until destroyed.
class GtkHelper {
 public:
  GtkHelper(const DesktopSandbox& sandbox, const std::string& bus, const std::string& script,
            const std::vector<std::string>& args)
      : log_(sandbox.root() / (script + ".stderr")) {
    SpawnOptions options;
    options.argv = {PYTHON, std::string(TOLVI_E2E_SUPPORT_DIR) + "/" + script};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = tolvi_environment(sandbox, shared_xvfb().display(), bus, {});
    options.capture_stdout = true;
    options.stderr_path = log_;
    process_ = std::make_unique<Subprocess>(options);
    if (read_line(process_->stdout_fd(), DEFAULT_TIMEOUT) != "ready") {
      throw std::runtime_error(script + " did not get ready: " + read_file(log_));
    }
  }
  pid_t pid() const { return process_->pid(); }

 private:
  fs::path log_;
  std::unique_ptr<Subprocess> process_;
};

/// The shell started with the keyboard on its page.
class HandOver : public DesktopTest {
 protected:
  PageDocument start_focused(TolviOptions options = {}) {
    start_tolvi(std::move(options));
    const PageDocument page = wait_for_document();
    window_ = wait_for_main_window();
    x11().focus(window_);
    EXPECT_TRUE(wait_until([&] { return eval(page, "return document.hasFocus();") == true; }));
    return page;
  }
  std::unique_ptr<GtkHelper> start_helper(const std::string& script,
                                          const std::vector<std::string>& args) {
    return std::make_unique<GtkHelper>(sandbox_, bus_.address(), script, args);
  }

  XWindow window_ = 0;
};

// --- Pasting ----------------------------------------------------------------

/// Sets up a focused text area whose paste handler records what each paste
/// carries, the picture's size decoded.
constexpr const char* RECORD_PASTES = R"(
  page.pastes = [];
  const area = document.createElement("textarea");
  document.body.prepend(area);
  area.focus();
  area.addEventListener("paste", (event) => {
    const data = event.clipboardData;
    const files = Array.from(data.files);
    const entry = {
      types: Array.from(data.types),
      text: data.getData("text/plain"),
      items: Array.from(data.items).map((item) => item.kind + ":" + item.type),
      files: files.map((file) => ({ name: file.name, type: file.type, size: file.size })),
      onArea: event.target === area,
    };
    page.pastes.push(entry);
    if (page.cancelPastes) event.preventDefault();
    if (files.length > 0) {
      createImageBitmap(files[0]).then(
        (picture) => { entry.picture = [picture.width, picture.height]; },
        (error) => { entry.picture = String(error); });
    }
  });
)";

/// The largest memory tolvi's own process has held so far, in KiB.
long peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(HandOver, PastedPictureReachesThePageAsOnePasteWithOnePngFile) {
  // A PNG goes as it came; a JPEG is decoded and encoded as PNG.
  for (const std::string format : {"jpeg", "png"}) {
    SCOPED_TRACE(format);
    const auto holder =
        start_helper("clipboard_holder.py", {"--image", "320x200", "--format", format});
    const PageDocument page = start_focused();
    eval(page, RECORD_PASTES);
    x11().press_keys({"Control_L", "v"});
    ASSERT_TRUE(wait_until([&] {
      return eval(page, "return page.pastes.some((p) => p.picture !== undefined);") == true;
    })) << eval(page, "return page.pastes;").dump();
    std::this_thread::sleep_for(SETTLE_TIME);
    const json pastes = eval(page, "return page.pastes;");
    // One press, one paste: WebKit's, which carried nothing, is not seen.
    ASSERT_EQ(1u, pastes.size()) << pastes.dump(1);
    const json& picture = pastes[0];
    ASSERT_EQ(1u, picture["files"].size()) << pastes.dump(1);
    EXPECT_EQ("Bildschirmfoto.png", picture["files"][0]["name"]);
    EXPECT_EQ("image/png", picture["files"][0]["type"]);
    EXPECT_GT(picture["files"][0]["size"].get<int>(), 0);
    EXPECT_EQ(json::array({"file:image/png"}), picture["items"]);
    EXPECT_EQ(json::array({"Files"}), picture["types"]);
    EXPECT_EQ(json::array({320, 200}), picture["picture"]);
    EXPECT_EQ(true, picture["onArea"]);

    if (format == "png") {
      // A page that takes the paste for itself cancels that one event and
      // gets nothing more.
      eval(page, "page.pastes = []; page.cancelPastes = true;");
      x11().press_keys({"Shift_L", "Insert"});
      ASSERT_TRUE(wait_until([&] { return eval(page, "return page.pastes.length;") == 1; }));
      std::this_thread::sleep_for(SETTLE_TIME);
      EXPECT_EQ(1, eval(page, "return page.pastes.length;")) << eval(page, "return page.pastes;");
    }
    quit_and_expect_clean_exit(page);
  }
}

TEST_F(HandOver, PasteOfTextArrivesOnceAndWithoutThePictureThatComesWithIt) {
  constexpr const char* TEXT = "Grüße aus der Ablage";
  struct Case {
    const char* name;
    std::vector<std::string> holder_args;
    /// The types the page's paste carries.
    json types;
  };
  const Case cases[] = {
      {"text", {"--text", TEXT}, json::array({"text/plain"})},
      // As spreadsheets copy cells: text, HTML and a picture of them. WebKit
      // shows the HTML alone and inserts the text.
      {"text, HTML and picture",
       {"--text", TEXT, "--html", "<b>Grüße</b>", "--image", "320x200"},
       json::array({"text/html"})},
      // WebKit shows nothing of this one; its text still goes in.
      {"text and picture", {"--text", TEXT, "--image", "320x200"}, json::array({"text/plain"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto holder = start_helper("clipboard_holder.py", c.holder_args);
    const PageDocument page = start_focused();
    eval(page, RECORD_PASTES);
    x11().press_keys({"Control_L", "v"});
    ASSERT_TRUE(wait_until([&] { return eval(page, "return page.pastes.length;") == 1; }));
    std::this_thread::sleep_for(SETTLE_TIME);
    const json pastes = eval(page, "return page.pastes;");
    ASSERT_EQ(1u, pastes.size()) << pastes.dump(1);
    EXPECT_EQ(c.types, pastes[0]["types"]) << pastes.dump(1);
    const bool carries_text = c.types == json::array({"text/plain"});
    EXPECT_EQ(carries_text ? TEXT : "", pastes[0]["text"]);
    EXPECT_EQ(json::array(), pastes[0]["files"]);
    EXPECT_EQ(TEXT, eval(page, "return document.querySelector('textarea').value;"));
    quit_and_expect_clean_exit(page);
  }
}

TEST_F(HandOver, PictureTooLargeIsRefusedFromItsHeaderWithoutDecodingIt) {
  // 20000 x 20000 pixels in a few kilobytes: decoded, over a gigabyte.
  const auto holder = start_helper("clipboard_holder.py", {"--blank-png", "20000x20000"});
  const PageDocument page = start_focused();
  eval(page, RECORD_PASTES);
  const long before_kib = peak_resident_kib(tolvi().pid());
  constexpr const char* REFUSAL =
      "Pasted image of 20000x20000 pixels not passed to the page: the limit is 100 megapixels\n";
  x11().press_keys({"Control_L", "v"});
  // Refused from the few bytes of its header: at once, not after seconds of
  // decoding.
  EXPECT_TRUE(wait_until([&] { return tolvi().standard_error() == REFUSAL; }, 3s))
      << tolvi().standard_error();
  const long peak_kib = peak_resident_kib(tolvi().pid());
  EXPECT_LT(peak_kib - before_kib, 64 * 1024) << before_kib << " KiB before, " << peak_kib;
  // The page gets its one paste, without the picture.
  ASSERT_TRUE(wait_until([&] { return eval(page, "return page.pastes.length;") == 1; }));
  std::this_thread::sleep_for(SETTLE_TIME);
  const json pastes = eval(page, "return page.pastes;");
  ASSERT_EQ(1u, pastes.size()) << pastes.dump(1);
  EXPECT_EQ(json::array(), pastes[0]["files"]);
  EXPECT_EQ(json::array(), pastes[0]["types"]);
  run(page, R"(window.ipc.postMessage('{"type":"quit"}');)");
  EXPECT_EQ(ExitStatus::with_code(0), tolvi().wait_exit());
  EXPECT_EQ(REFUSAL, tolvi().standard_error());
}

TEST_F(HandOver, PictureOfAPasteBeforeAReloadNeverReachesTheNewDocument) {
  // Each answer for the picture is held a while, so that the page reloads
  // while tolvi waits for the first; the second press gets a smaller one.
  const auto holder = start_helper(
      "clipboard_holder.py", {"--image", "320x200", "--image", "64x64", "--delay-ms", "1500"});
  const PageDocument first = start_focused();
  eval(first, RECORD_PASTES);
  x11().press_keys({"Control_L", "v"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run(first, "location.reload();");
  const PageDocument second = wait_for_document();
  EXPECT_TRUE(wait_until([&] { return eval(second, "return document.hasFocus();") == true; }));
  eval(second, RECORD_PASTES);
  // The new document's first paste has the number the old one had.
  x11().press_keys({"Control_L", "v"});
  ASSERT_TRUE(wait_until(
      [&] {
        return eval(second, "return page.pastes.some((p) => p.picture !== undefined);") == true;
      },
      std::chrono::seconds(15)))
      << eval(second, "return page.pastes;").dump();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const json pastes = eval(second, "return page.pastes;");
  ASSERT_EQ(1u, pastes.size()) << pastes.dump(1);
  EXPECT_EQ(json::array({64, 64}), pastes[0]["picture"]) << pastes.dump(1);
  quit_and_expect_clean_exit(second);
}

// --- Dropping ---------------------------------------------------------------

/// A file in the sandbox's home offered by a drag source below the main
/// window, and a started shell whose page records every drop; the page
/// takes drops (preventDefault) while page.takeDrops is set.
class Drop : public HandOver {
 protected:
  PageDocument start_with_drag_source() {
    file_ = sandbox_.home() / "Notiz.txt";
    write_file(file_, "eine Notiz zum Ablegen\n");
    // Below the main window (1280 x 820 at the top left of the screen).
    start_source("drag_source.py", "drag source", {file_.string(), "1100", "880"});
    return start_recording_drops();
  }
  /// As start_with_drag_source, the source being a page in another
  /// WebKitGTK program that writes `address` into its drag.
  PageDocument start_with_web_drag_source(const std::string& address) {
    start_source("web_drag_source.py", "web drag source", {address, "1100", "860"});
    return start_recording_drops();
  }
  void start_source(const std::string& script, const std::string& title,
                    const std::vector<std::string>& args) {
    source_ = start_helper(script, args);
    const auto window = x11().wait_for_window(title, source_->pid(), DEFAULT_TIMEOUT);
    if (!window) throw std::runtime_error("the drag source has no window");
    source_window_ = *window;
  }
  PageDocument start_recording_drops() {
    const PageDocument page = start_focused();
    record_drops(page);
    return page;
  }
  void record_drops(const PageDocument& page) {
    eval(page, R"(
      page.drops = [];
      page.entered = 0;
      window.addEventListener("dragenter", () => { page.entered += 1; });
      for (const name of ["dragenter", "dragover"]) {
        window.addEventListener(name, (event) => { if (page.takeDrops) event.preventDefault(); });
      }
      window.addEventListener("drop", (event) => {
        const files = Array.from(event.dataTransfer.files);
        const entry = {
          files: files.map((f) => ({ name: f.name, size: f.size })),
          types: Array.from(event.dataTransfer.types),
        };
        page.drops.push(entry);
        if (page.takeDrops) {
          event.preventDefault();
          if (files.length > 0) files[0].text().then((text) => { entry.text = text; });
        }
      });
    )");
  }
  void drag_onto_page() { x11().drag(source_window_, 60, 60, window_, 640, 400); }

  fs::path file_;
  std::unique_ptr<GtkHelper> source_;
  XWindow source_window_ = 0;
};

TEST_F(Drop, FileDroppedOutsideTheDropTargetsNeverReplacesThePage) {
  const PageDocument page = start_with_drag_source();
  const std::string address = eval(page, "return location.href;");
  // The file is dragged over the page, which takes no drops: WebKit would
  // open the file in its place.
  drag_onto_page();
  ASSERT_TRUE(wait_until([&] { return eval(page, "return page.entered > 0;") == true; }));
  std::this_thread::sleep_for(2 * SETTLE_TIME);
  EXPECT_EQ(address, eval(page, "return location.href;"));
  EXPECT_TRUE(reports_where([](const json& report) {
                return report.value("kind", "") == "unload";
              }).empty());
  EXPECT_TRUE(sandbox_.opened().empty()) << testing::PrintToString(sandbox_.opened());
  quit_and_expect_clean_exit(page);
}

TEST_F(Drop, FileDroppedFromAnotherProgramLandsAsADropWithTheFile) {
  const PageDocument page = start_with_drag_source();
  eval(page, "page.takeDrops = true;");
  drag_onto_page();
  ASSERT_TRUE(wait_until([&] {
    return eval(page, "return page.drops.length > 0 && page.drops[0].text !== undefined;") == true;
  })) << eval(page, "return page.drops;").dump();
  const json drop = eval(page, "return page.drops[0];");
  EXPECT_EQ(json::array({{{"name", "Notiz.txt"}, {"size", 23}}}), drop["files"]);
  EXPECT_EQ("eine Notiz zum Ablegen\n", drop["text"]);
  // One drop: WebKit's own, which carried no file, never reached the page.
  std::this_thread::sleep_for(SETTLE_TIME);
  EXPECT_EQ(1, eval(page, "return page.drops.length;")) << eval(page, "return page.drops;").dump();
  quit_and_expect_clean_exit(page);
}

TEST_F(Drop, PagesOwnDragOfAFileAddressNeverReadsTheFile) {
  const PageDocument page = start_with_drag_source();
  // A page that writes a file's address into its own drag, and takes drops:
  // what a page could do to read the user's files.
  eval(page, "page.fileAddress = " + json("file://" + file_.string()).dump() + ";" + R"(
    page.takeDrops = true;
    page.started = false;
    const own = document.createElement("div");
    own.draggable = true;
    own.textContent = "ziehen";
    own.style.cssText = "position:fixed;left:100px;top:100px;width:200px;height:100px;z-index:99;background:#ccc";
    own.addEventListener("dragstart", (event) => {
      page.started = true;
      event.dataTransfer.setData("text/uri-list", page.fileAddress);
      event.dataTransfer.setData("text/plain", page.fileAddress);
    });
    document.body.append(own);
  )");
  x11().drag(window_, 200, 150, window_, 640, 400);
  ASSERT_TRUE(wait_until([&] { return eval(page, "return page.drops.length > 0;") == true; }))
      << "started: " << eval(page, "return page.started;");
  std::this_thread::sleep_for(SETTLE_TIME);
  const json drops = eval(page, "return page.drops;");
  for (const json& drop : drops) {
    EXPECT_EQ(json::array(), drop["files"]) << drops.dump(1);
    EXPECT_FALSE(drop.contains("text")) << drops.dump(1);
  }
  quit_and_expect_clean_exit(page);
}

TEST_F(Drop, DragFromAnotherBrowsersPageNeverReadsTheFileItNames) {
  // A page in another program writes the address of one of the user's
  // secrets into its drag; the user drags it onto the shell's page.
  const fs::path secret = sandbox_.home() / ".ssh" / "id_rsa";
  write_file(secret, "geheimer Schlüssel\n");
  const PageDocument page = start_with_web_drag_source("file://" + secret.string());
  eval(page, "page.takeDrops = true;");
  drag_onto_page();
  ASSERT_TRUE(wait_until([&] { return eval(page, "return page.drops.length > 0;") == true; }))
      << "entered: " << eval(page, "return page.entered;");
  std::this_thread::sleep_for(SETTLE_TIME);
  const json drops = eval(page, "return page.drops;");
  ASSERT_EQ(1u, drops.size()) << drops.dump(1);
  EXPECT_EQ(json::array(), drops[0]["files"]) << drops.dump(1);
  EXPECT_FALSE(drops[0].contains("text")) << drops.dump(1);
  run(page, R"(window.ipc.postMessage('{"type":"quit"}');)");
  EXPECT_EQ(ExitStatus::with_code(0), tolvi().wait_exit());
  EXPECT_EQ("Files in a web page's drag not read for the page: " + secret.string() + "\n",
            tolvi().standard_error());
}

TEST_F(Drop, OfEachKindOfFileOnlyARegularOneIsReadTheRestLeftOutInOneLineEach) {
  // A file manager's drop of one regular file and of files the shell must
  // never read: a pipe (no writer: a blocking open would hold the drop for
  // ever), a link to an endless device, and the shell's own environment.
  const fs::path note = sandbox_.home() / "Notiz.txt";
  write_file(note, "eine Notiz\n");
  const fs::path pipe = sandbox_.home() / "Röhre";
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  const fs::path endless = sandbox_.home() / "Null";
  fs::create_symlink("/dev/zero", endless);
  const std::string environment = "/proc/self/environ";
  start_source("drag_source.py", "drag source",
               {note.string(), "1100", "880", pipe.string(), endless.string(), environment});
  const PageDocument page = start_recording_drops();
  eval(page, "page.takeDrops = true;");
  drag_onto_page();
  ASSERT_TRUE(wait_until([&] {
    return eval(page, "return page.drops.length > 0 && page.drops[0].text !== undefined;") == true;
  })) << eval(page, "return page.drops;").dump();
  std::this_thread::sleep_for(SETTLE_TIME);
  const json drops = eval(page, "return page.drops;");
  ASSERT_EQ(1u, drops.size()) << drops.dump(1);
  EXPECT_EQ(json::array({{{"name", "Notiz.txt"}, {"size", 11}}}), drops[0]["files"]);
  EXPECT_EQ("eine Notiz\n", drops[0]["text"]);
  run(page, R"(window.ipc.postMessage('{"type":"quit"}');)");
  EXPECT_EQ(ExitStatus::with_code(0), tolvi().wait_exit());
  const std::string file = "Dropped file ";
  const std::string left_out = " not passed to the page: ";
  EXPECT_EQ(file + pipe.string() + left_out + "not a regular file\n" + file + endless.string() +
                left_out + "not a file of the user's reached without a link\n" + file +
                environment + left_out + "not a file of the user's reached without a link\n",
            tolvi().standard_error());
}

TEST_F(Drop, AnAnswerReadForADocumentNeverReachesTheOneAfterIt) {
  // Large enough that reading and encoding it outlasts the reload below.
  file_ = sandbox_.home() / "Groß.bin";
  write_file(file_, std::string(60u * 1024 * 1024, 'g'));
  start_source("drag_source.py", "drag source", {file_.string(), "1100", "880"});
  const PageDocument first = start_recording_drops();
  eval(first, "page.takeDrops = true;");
  drag_onto_page();
  run(first, "location.reload();");
  const PageDocument second = wait_for_document();
  record_drops(second);
  eval(second, "page.takeDrops = true;");
  // The new document's first drop, of another file, while the old answer
  // may still be on its way: it gets its own file, and only that.
  const fs::path note = sandbox_.home() / "Notiz.txt";
  write_file(note, "eine Notiz\n");
  source_.reset();
  start_source("drag_source.py", "drag source", {note.string(), "1100", "880"});
  drag_onto_page();
  ASSERT_TRUE(wait_until([&] {
    return eval(second, "return page.drops.length > 0 && page.drops[0].text !== undefined;") ==
           true;
  })) << eval(second, "return page.drops;").dump();
  std::this_thread::sleep_for(2 * SETTLE_TIME);
  const json drops = eval(second, "return page.drops;");
  ASSERT_EQ(1u, drops.size()) << drops.dump(1);
  EXPECT_EQ(json::array({{{"name", "Notiz.txt"}, {"size", 11}}}), drops[0]["files"]);
  quit_and_expect_clean_exit(second);
}

TEST_F(Drop, TwoDropsInQuickSuccessionEachGetTheirOwnFiles) {
  // The first file takes a while to read and encode: the second drop comes
  // while it may still be read, and must neither replace it nor be lost.
  file_ = sandbox_.home() / "Groß.bin";
  write_file(file_, std::string(24u * 1024 * 1024, 'g'));
  start_source("drag_source.py", "drag source", {file_.string(), "1100", "880"});
  const XWindow large = source_window_;
  const fs::path note = sandbox_.home() / "Notiz.txt";
  write_file(note, "eine Notiz\n");
  const auto second_source = start_helper("drag_source.py", {note.string(), "900", "880"});
  const auto small = x11().wait_for_window("drag source", second_source->pid(), DEFAULT_TIMEOUT);
  ASSERT_TRUE(small);
  const PageDocument page = start_recording_drops();
  eval(page, "page.takeDrops = true;");
  x11().drag(large, 60, 60, window_, 640, 400);
  x11().drag(*small, 60, 60, window_, 600, 300);
  ASSERT_TRUE(wait_until([&] {
    return eval(page, "return page.drops.length >= 2 && page.drops[1].text !== undefined;") == true;
  })) << eval(page, "return page.drops.map((d) => d.files);").dump();
  std::this_thread::sleep_for(SETTLE_TIME);
  const json files = eval(page, "return page.drops.map((d) => d.files);");
  EXPECT_EQ(json::array({json::array({{{"name", "Groß.bin"}, {"size", 24 * 1024 * 1024}}}),
                         json::array({{{"name", "Notiz.txt"}, {"size", 11}}})}),
            files);
  quit_and_expect_clean_exit(page);
}

// --- The desktop's file dialog ------------------------------------------------

/// An input for files covering the view, so that a real click opens its
/// dialog; what it gets is recorded with the file's text.
constexpr const char* FILE_INPUT = R"(
  page.chosen = null;
  const input = document.createElement("input");
  input.type = "file";
  input.style.cssText = "position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:99";
  input.addEventListener("change", async () => {
    const files = Array.from(input.files);
    page.chosen = await Promise.all(files.map(async (f) => ({ name: f.name, size: f.size, text: await f.text() })));
  });
  document.body.append(input);
)";

TEST_F(HandOver, FileInputOpensThePortalsDialogAndGetsTheChosenFile) {
  const fs::path file = sandbox_.home() / "Bericht.txt";
  write_file(file, "Quartalszahlen\n");
  test_support::FakeService portal(bus_.address(), "fake_file_chooser_portal.py",
                                   {"--choose", file.string()});
  const PageDocument page = start_focused();
  eval(page, FILE_INPUT);
  x11().click(window_, 640, 400);
  ASSERT_TRUE(wait_until([&] { return eval(page, "return page.chosen !== null;") == true; }))
      << portal.standard_error();
  EXPECT_EQ(json::array({{{"name", "Bericht.txt"}, {"size", 15}, {"text", "Quartalszahlen\n"}}}),
            eval(page, "return page.chosen;"));
  quit_and_expect_clean_exit(page);
}

TEST_F(HandOver, CancelledPortalDialogLeavesTheInputEmpty) {
  test_support::FakeService portal(bus_.address(), "fake_file_chooser_portal.py", {"--cancel"});
  const PageDocument page = start_focused();
  eval(page, FILE_INPUT + std::string(R"(
    page.cancelled = false;
    document.querySelector("input[type=file]").addEventListener("cancel", () => { page.cancelled = true; });
  )"));
  x11().click(window_, 640, 400);
  ASSERT_TRUE(wait_until([&] { return eval(page, "return page.cancelled;") == true; }));
  EXPECT_EQ(0, eval(page, "return document.querySelector('input[type=file]').files.length;"));
  EXPECT_EQ(nullptr, eval(page, "return page.chosen;"));
  quit_and_expect_clean_exit(page);
}

/// The fake portal, with the OpenFile calls it took.
class FakeFileChooserPortal : public test_support::FakeService {
 public:
  using FakeService::FakeService;
  json calls() const {
    return control("org.freedesktop.portal.Desktop", "de.tolvi.Test.FileChooser", "Calls");
  }
};

TEST_F(HandOver, WithoutAWorkingPortalGtksOwnDialogOpensAndGivesThePageTheFile) {
  struct Case {
    const char* what;
    std::vector<std::string> portal_args;  // none: no portal on the bus
    std::size_t open_file_calls;
  };
  const Case cases[] = {
      {"a portal without a file chooser", {"--no-file-chooser"}, 0},
      {"a portal whose file chooser fails", {"--fail"}, 1},
      {"no portal", {}, 0},
  };
  write_file(sandbox_.home() / "b.txt", "Zahlen");
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<FakeFileChooserPortal> portal;
    if (!c.portal_args.empty()) {
      portal = std::make_unique<FakeFileChooserPortal>(
          bus_.address(), "fake_file_chooser_portal.py", c.portal_args);
    }
    const fs::path widgets = sandbox_.root() / ("widgets-" + std::to_string(++run) + ".json");
    const PageDocument page =
        start_focused({.env = {{"LD_PRELOAD", TOLVI_E2E_REPORTED_WIDGETS},
                               {"TOLVI_E2E_WIDGETS_FILE", widgets.string()}}});
    eval(page, FILE_INPUT);
    x11().click(window_, 640, 400);
    json windows;
    std::string dialog_title;
    ASSERT_TRUE(wait_until([&] {
      std::ifstream in(widgets);
      windows = json::parse(in, nullptr, false);
      if (!windows.is_array()) return false;
      for (const json& window : windows) {
        if (window.value("title", "") != "Tolvi" &&
            window.value("type", "") == "GtkFileChooserDialog") {
          dialog_title = window.value("title", "");
          return true;
        }
      }
      return false;
    })) << windows.dump(1);
    if (portal) {
      EXPECT_EQ(c.open_file_calls, portal->calls().size()) << portal->calls().dump(1);
    }

    // The user types the file's place into GTK's dialog: the page gets it.
    const auto dialog = x11().wait_for_window(dialog_title, tolvi().pid(), DEFAULT_TIMEOUT);
    ASSERT_TRUE(dialog) << dialog_title;
    ASSERT_TRUE(wait_until([&] { return x11().is_viewable(*dialog); }));
    x11().focus(*dialog);
    ASSERT_TRUE(wait_until([&] { return x11().has_focus(*dialog); }));
    // The dialog reads its first folder before it takes keys.
    std::this_thread::sleep_for(SETTLE_TIME);
    // "~" opens the dialog's location entry, which takes the rest.
    x11().press_keys({"Shift_L", "asciitilde"});
    std::this_thread::sleep_for(SETTLE_TIME);
    for (const char* key : {"slash", "b", "period", "t", "x", "t"}) {
      x11().press_keys({key});
      std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(SETTLE_TIME);
    x11().press_keys({"Return"});
    EXPECT_TRUE(wait_until([&] { return eval(page, "return page.chosen !== null;") == true; }));
    EXPECT_EQ(json::array({{{"name", "b.txt"}, {"size", 6}, {"text", "Zahlen"}}}),
              eval(page, "return page.chosen;"));
    // A portal that is missing or cannot help is no error of the user's.
    EXPECT_EQ("", tolvi().standard_error());
    quit_and_expect_clean_exit(page);
  }
}

// --- Voice --------------------------------------------------------------------

/// A PulseAudio server of the test's own, with a microphone that plays a
/// 440 Hz tone and a sink that plays to nowhere, on a socket in `dir`.
class SoundServer {
 public:
  explicit SoundServer(const fs::path& dir) : socket_(dir / "pulse.sock") {
    fs::create_directories(dir / "runtime");
    chmod((dir / "runtime").c_str(), 0700);
    SpawnOptions options;
    options.argv = {"pulseaudio",
                    "-n",
                    "--daemonize=no",
                    "--exit-idle-time=-1",
                    "--use-pid-file=no",
                    "-L",
                    "module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1",
                    "-L",
                    "module-null-sink sink_name=nowhere",
                    "-L",
                    "module-sine-source source_name=tone frequency=440"};
    options.env = {"PATH=" + test_support::search_path(), "HOME=" + dir.string(),
                   "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
                   "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    options.stderr_path = dir / "pulseaudio.log";
    process_ = std::make_unique<Subprocess>(options);
    if (!wait_until([&] { return pactl({"set-default-source", "tone"}).has_value(); })) {
      throw std::runtime_error("the sound server did not start: " +
                               read_file(dir / "pulseaudio.log"));
    }
  }
  std::string address() const { return "unix:" + socket_.string(); }
  /// pactl's output; nullopt when it failed.
  std::optional<std::string> pactl(const std::vector<std::string>& args) const {
    std::string command = "PULSE_SERVER=" + address() + " pactl";
    for (const std::string& arg : args) command += " " + arg;
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    if (pclose(pipe) != 0) return std::nullopt;
    return out;
  }

 private:
  fs::path socket_;
  std::unique_ptr<Subprocess> process_;
};

TEST_F(HandOver, MicrophoneGivesLiveSoundShowsInTheTrayAndIsLetGo) {
  SoundServer sound(sandbox_.root() / "sound");
  FakeTrayHost& host = start_tray_host();
  const PageDocument page = start_focused({.env = {{"PULSE_SERVER", sound.address()}}});
  ASSERT_TRUE(host.wait_for_item());
  const json heard = eval(page, R"(
    page.stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    const track = page.stream.getAudioTracks()[0];
    const context = new AudioContext();
    await context.resume();
    const analyser = context.createAnalyser();
    context.createMediaStreamSource(page.stream).connect(analyser);
    const samples = new Float32Array(analyser.fftSize);
    let loudest = 0;
    for (let i = 0; i < 50 && loudest < 0.05; ++i) {
      await new Promise((done) => setTimeout(done, 100));
      analyser.getFloatTimeDomainData(samples);
      loudest = Math.max(loudest, ...samples.map(Math.abs));
    }
    page.context = context;
    return { state: track.readyState, loudest };
  )");
  EXPECT_EQ("live", heard["state"]) << heard.dump();
  EXPECT_GT(heard["loudest"].get<double>(), 0.05) << heard.dump();
  EXPECT_TRUE(wait_until([&] {
    const json items = host.items();
    return items.size() == 1 && items[0].value("Title", "") == "Kelbor – Mikrofon aktiv";
  })) << host.items().dump(1);
  const auto recording = sound.pactl({"list", "short", "source-outputs"});
  ASSERT_TRUE(recording);
  EXPECT_NE("", *recording);

  // Camera and screen stay refused.
  const json refused = eval(page, R"(
    const outcome = async (ask) => { try { await ask(); return "granted"; } catch (e) { return e.name; } };
    return {
      camera: await outcome(() => navigator.mediaDevices.getUserMedia({ video: true })),
      screen: await outcome(() => navigator.mediaDevices.getDisplayMedia({ video: true })),
    };
  )");
  EXPECT_NE("granted", refused["camera"]) << refused.dump();
  EXPECT_NE("granted", refused["screen"]) << refused.dump();

  // Stopping the track lets the microphone go, and the tray says so.
  eval(page, "page.stream.getTracks().forEach((t) => t.stop()); await page.context.close();");
  std::optional<std::string> left;
  EXPECT_TRUE(wait_until([&] {
    left = sound.pactl({"list", "short", "source-outputs"});
    return left && left->empty();
  })) << left.value_or("(pactl failed)");
  EXPECT_TRUE(wait_until([&] {
    const json items = host.items();
    return items.size() == 1 && items[0].value("Title", "") == "Kelbor";
  })) << host.items().dump(1);
  quit_from_tray_and_expect_clean_exit(host);
}

TEST_F(HandOver, MicrophoneIsLetGoHoweverTheCallEnds) {
  SoundServer sound(sandbox_.root() / "sound");
  FakeTrayHost& host = start_tray_host();
  PageDocument page = start_focused({.env = {{"PULSE_SERVER", sound.address()}}});
  ASSERT_TRUE(host.wait_for_item());
  const auto title_is = [&](const std::string& title) {
    return wait_until([&] {
      const json items = host.items();
      return items.size() == 1 && items[0].value("Title", "") == title;
    });
  };
  constexpr const char* RECORD =
      "page.s = await navigator.mediaDevices.getUserMedia({ audio: true });";
  constexpr const char* IN_FRAME = R"(
    page.frame = document.createElement("iframe");
    page.frame.src = location.href;
    const loaded = new Promise((done) => { page.frame.onload = done; });
    document.body.append(page.frame);
    await loaded;
    page.s = await page.frame.contentWindow.navigator.mediaDevices.getUserMedia({ audio: true });
  )";
  struct Case {
    const char* what;
    std::string start;
    const char* end;
    bool is_reload;
  };
  const Case cases[] = {
      {"tracks stopped, the audio graph left running", std::string(RECORD) + R"(
         page.context = new AudioContext();
         await page.context.resume();
         page.context.createMediaStreamSource(page.s).connect(page.context.createAnalyser());)",
       "page.s.getTracks().forEach((t) => t.stop());", false},
      {"two streams and a clone, all stopped", std::string(RECORD) + R"(
         page.s2 = await navigator.mediaDevices.getUserMedia({ audio: true });
         page.copy = page.s.getAudioTracks()[0].clone();)",
       R"(for (const t of [...page.s.getTracks(), ...page.s2.getTracks(), page.copy]) t.stop();)",
       false},
      {"the recording frame removed", IN_FRAME, "page.frame.remove();", false},
      {"the page reloaded", RECORD, "setTimeout(() => location.reload(), 0);", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eval(page, c.start);
    ASSERT_TRUE(title_is("Kelbor – Mikrofon aktiv")) << host.items().dump(1);
    eval(page, c.end);
    if (c.is_reload) page = wait_for_document();
    std::optional<std::string> left;
    EXPECT_TRUE(wait_until([&] {
      left = sound.pactl({"list", "short", "source-outputs"});
      return left && left->empty();
    })) << left.value_or("(pactl failed)");
    EXPECT_TRUE(title_is("Kelbor")) << host.items().dump(1);
  }
  quit_from_tray_and_expect_clean_exit(host);
}

}  // namespace
}  // namespace e2e
