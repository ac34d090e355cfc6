/*
 * Checks the decisions behind handing dropped files to the page, using plain values and no real
 * files. A drop is first judged by its origin and the document it lands on, then each path is
 * split and screened, the opened file is checked by what its handle reports, and the finished read
 * is compared with the state at opening. Sizes are also bounded for the drop as a whole. Files
 * that pass become scripts for the page, and refusals become single log lines.
 */
#include "page/dropped_files.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

// Both conditions must hold before any path is handed over, and a drag recognised as coming from a
// web page is refused even when they do.
TEST(DroppedFiles, OnlyFilesAnotherProgramDroppedOnTheServersDocumentAreRead) {
  const std::vector<std::string> paths = {"/home/ich/Notiz.txt", "/tmp/Bild 1.png"};
  struct Case {
    const char* name;
    bool is_from_other_program;
    bool is_on_server_document;
    std::vector<std::string> handed_over;
  };
  const Case cases[] = {
      {"a file manager's drop on the page", true, true, paths},
      // The page's own drag carries whatever addresses the page wrote.
      {"the page's own drag", false, true, {}},
      {"a drop on another document", true, false, {}},
      {"neither", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.handed_over, files_to_hand_over({.is_from_other_program = c.is_from_other_program,
                                                 .is_on_server_document = c.is_on_server_document,
                                                 .paths = paths}));
  }
  // Another browser's page wrote the addresses: not the user's choice.
  EXPECT_TRUE(files_to_hand_over({.is_from_other_program = true,
                                  .is_on_server_document = true,
                                  .paths = paths,
                                  .is_from_web_page = true})
                  .empty());
  EXPECT_TRUE(files_to_hand_over(
                  {.is_from_other_program = true, .is_on_server_document = true, .paths = {}})
                  .empty());
}

// The offered type names decide, because a drag from a web page can carry a list of file addresses
// just as a file manager's does.
TEST(DroppedFiles, DragsFromWebPagesAreToldFromFileManagersByWhatTheyOffer) {
  struct Case {
    const char* name;
    std::vector<std::string> targets;
    bool is_web_page;
  };
  // HTML counts with or without a charset parameter, and so do the types private to a browser
  // engine. Types that file managers offer too, such as text/plain, text/uri-list and
  // text/x-moz-url, must not decide on their own, or drops from those programs would be refused.
  const Case cases[] = {
      // As a WebKitGTK page's drag offers itself, whatever the page set.
      {"a WebKitGTK page",
       {"UTF8_STRING", "COMPOUND_TEXT", "TEXT", "STRING", "text/plain;charset=utf-8", "text/plain",
        "text/html", "text/uri-list", "_NETSCAPE_URL",
        "org.webkitgtk.WebKit.custom-pasteboard-data"},
       true},
      {"a page's HTML alone", {"text/uri-list", "text/html;charset=utf-8"}, true},
      {"a Chromium page", {"text/uri-list", "text/plain", "chromium/x-renderer-taint"}, true},
      {"a Firefox page",
       {"text/x-moz-url", "text/uri-list", "application/x-moz-custom-clipdata"},
       true},
      {"a Firefox page's link", {"text/x-moz-url", "text/_moz_htmlcontext", "text/uri-list"}, true},
      {"a GTK 3 file manager", {"text/uri-list"}, false},
      {"a file manager offering its icons", {"x-special/gnome-icon-list", "text/uri-list"}, false},
      {"a GTK 4 file manager",
       {"text/uri-list", "application/vnd.portal.filetransfer", "application/vnd.portal.files",
        "text/plain;charset=utf-8"},
       false},
      // Qt adds Mozilla's address type to every list of addresses.
      {"a Qt file manager",
       {"text/uri-list", "text/x-moz-url", "text/plain", "application/x-kde4-urilist"},
       false},
      {"nothing offered", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.is_web_page, carries_web_page_data(c.targets));
  }
}

TEST(DroppedFiles, AWebPagesDragOfFilesIsRefusedInOneLineNamingThem) {
  const DropSeen forged{.is_from_other_program = true,
                        .is_on_server_document = true,
                        .paths = {"/proc/self/environ", "/home/ich/.ssh/id_rsa"},
                        .is_from_web_page = true};
  EXPECT_EQ(
      "Files in a web page's drag not read for the page: /proc/self/environ, "
      "/home/ich/.ssh/id_rsa",
      web_page_drop_refusal(forged));
  // Each copy departs from the forged drop in one fact, which shows that the line needs all of
  // them: paths, a web page as source, and another program.
  DropSeen without_files = forged;
  without_files.paths.clear();
  EXPECT_EQ(std::nullopt, web_page_drop_refusal(without_files));
  DropSeen file_manager = forged;
  file_manager.is_from_web_page = false;
  EXPECT_EQ(std::nullopt, web_page_drop_refusal(file_manager));
  // The page's own drag is never read, and says nothing.
  DropSeen own = forged;
  own.is_from_other_program = false;
  EXPECT_EQ(std::nullopt, web_page_drop_refusal(own));
}

// An accepted path comes back as its list of names from the root down, and a refused one as no
// value.
TEST(DroppedFiles, OnlyAbsolutePathsOutsideTheSystemsFoldersAreOpened) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* path;
    std::optional<Names> names;
  };
  // Repeated slashes collapse before the first name is judged, so //proc is refused like /proc.
  // That name is compared whole and only at the top: /device and /home/ich/proc/environ pass. A
  // "." or ".." anywhere refuses the path rather than being resolved, since /tmp/../proc would
  // otherwise hide its real first name behind tmp.
  const Case cases[] = {
      {"/home/ich/Notiz.txt", Names{"home", "ich", "Notiz.txt"}},
      {"/tmp/Bild 1.png", Names{"tmp", "Bild 1.png"}},
      {"//home///ich/Notiz.txt", Names{"home", "ich", "Notiz.txt"}},
      {"/Notiz.txt", Names{"Notiz.txt"}},
      {"/home/ich/process", Names{"home", "ich", "process"}},
      {"/home/ich/proc/environ", Names{"home", "ich", "proc", "environ"}},
      {"/device", Names{"device"}},
      {"/proc/self/environ", std::nullopt},
      {"//proc/self/environ", std::nullopt},
      {"/sys/kernel/notes", std::nullopt},
      {"/dev/zero", std::nullopt},
      {"/dev", std::nullopt},
      {"/tmp/../proc/self/environ", std::nullopt},
      {"/home/ich/./Notiz.txt", std::nullopt},
      {"Notiz.txt", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.names, dropped_path_names(c.path));
  }
}

// The first number of the stamp is the size, and the allowance is what the drop has left. Equal is
// enough: 100 bytes fit in 100 but not in 99.
TEST(DroppedFiles, AnOpenedFileIsReadOnlyWhenItsHandleShowsARegularFileThatFits) {
  const FileStamp stamp{100, 1, 2};
  struct Case {
    const char* name;
    OpenedFacts opened;
    std::uint64_t allowance;
    std::optional<DroppedRead> left_out;
  };
  // The kernel's file has to be caught by its own flag, because its reported size of 0 would pass
  // any size check.
  const Case cases[] = {
      {"a regular file", {true, false, stamp}, 1000, std::nullopt},
      {"one that fills what is left", {true, false, stamp}, 100, std::nullopt},
      {"one larger than what is left", {true, false, stamp}, 99, DroppedRead::TooLarge},
      {"a pipe or device", {false, false, stamp}, 1000, DroppedRead::NotAFile},
      // /proc/self/environ is regular and says it is empty.
      {"a file of the kernel's", {true, true, {0, 0, 0}}, 1000, DroppedRead::SystemFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.left_out, check_opened_file(c.opened, c.allowance));
  }
  // The limit is one byte above the allowance, so that reading the extra byte reveals a file that
  // outgrew it. At the largest number it stays put, as adding one would wrap to 0 and allow no
  // reading at all.
  EXPECT_EQ(101u, dropped_read_limit(100));
  EXPECT_EQ(1u, dropped_read_limit(0));
  EXPECT_EQ(UINT64_MAX, dropped_read_limit(UINT64_MAX));
}

// The facts are the stamps at opening and after the read, the number of bytes read, and whether
// the read failed or ran out of time.
TEST(DroppedFiles, AReadIsWholeOnlyWhenTheFileStayedAsItWasWhenOpened) {
  const FileStamp opened{100, 10, 20};
  struct Case {
    const char* name;
    ReadFacts read;
    DroppedRead outcome;
  };
  // Any difference between the stamps spoils the read, even when size and byte count agree, as in
  // the file rewritten in place. Other outcomes take precedence over a plain change: 1001 bytes
  // against a bound of 1000 is TooLarge although the stamps differ too. With equal stamps, 40 of
  // 100 bytes is reported as the error or the timeout that cut it short.
  const Case cases[] = {
      {"read as it was", {opened, opened, 100, false, false}, DroppedRead::Whole},
      {"grew while read", {opened, {150, 11, 21}, 150, false, false}, DroppedRead::Changed},
      {"grew after the last read",
       {opened, {150, 11, 21}, 100, false, false},
       DroppedRead::Changed},
      {"shrank", {opened, {50, 11, 21}, 50, false, false}, DroppedRead::Changed},
      {"rewritten in place", {opened, {100, 11, 21}, 100, false, false}, DroppedRead::Changed},
      {"its metadata changed", {opened, {100, 10, 21}, 100, false, false}, DroppedRead::Changed},
      // The read stops one byte past what the drop has left.
      {"grew past the bound", {opened, {5000, 11, 21}, 1001, false, false}, DroppedRead::TooLarge},
      {"an error", {opened, opened, 40, true, false}, DroppedRead::Unreadable},
      {"out of time", {opened, opened, 40, false, true}, DroppedRead::TooSlow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.outcome, judge_read(c.read, 1000));
  }
}

// A file read whole yields no line. The path goes into the message as it is, so a blank in it is
// kept without quotes.
TEST(DroppedFiles, EachFileLeftOutIsSaidInOneLine) {
  struct Case {
    DroppedRead read;
    std::optional<std::string> line;
  };
  const std::string file = "Dropped file /tmp/a b not passed to the page: ";
  const Case cases[] = {
      {DroppedRead::Whole, std::nullopt},
      {DroppedRead::Refused, file + "not a file of the user's reached without a link"},
      {DroppedRead::NotAFile, file + "not a regular file"},
      {DroppedRead::SystemFile, file + "a file of the system"},
      {DroppedRead::TooLarge, file + "over the limit of 64 MiB for a drop"},
      {DroppedRead::Changed, file + "it changed while it was read"},
      {DroppedRead::Unreadable, file + "it could not be read"},
      {DroppedRead::TooSlow, file + "reading took longer than 30 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.read));
    EXPECT_EQ(c.line, dropped_file_left_out("/tmp/a b", c.read));
  }
  EXPECT_EQ("Dropped files not passed to the page: reading them took longer than 30 s",
            dropped_files_out_of_time());
}

TEST(DroppedFiles, DropsOfMoreThanSixtyFourMebibytesTogetherAreRefused) {
  constexpr std::uint64_t MIB = 1024 * 1024;
  struct Case {
    const char* name;
    std::vector<std::uint64_t> sizes;
    DroppedSize size;
  };
  // The limit applies to the sum and is inclusive. In 64 bits UINT64_MAX + 2 wraps to 1 and 1 +
  // UINT64_MAX wraps to 0, which would both seem to fit, so the addition has to notice the
  // overflow in whichever position it occurs.
  const Case cases[] = {
      {"no file", {}, DroppedSize::Fits},
      {"an empty file", {0}, DroppedSize::Fits},
      {"one file at the limit", {64 * MIB}, DroppedSize::Fits},
      {"one byte over", {64 * MIB + 1}, DroppedSize::TooLarge},
      {"two that fit together", {32 * MIB, 32 * MIB}, DroppedSize::Fits},
      {"two that do not", {32 * MIB, 32 * MIB, 1}, DroppedSize::TooLarge},
      // A sum that would wrap around to a small number.
      {"sizes that overflow", {UINT64_MAX, 2}, DroppedSize::TooLarge},
      {"sizes that overflow later", {1, UINT64_MAX}, DroppedSize::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.size, check_dropped_files(c.sizes));
  }
  // The size is rounded up to whole MiB: 64 MiB and one byte reads as 65, where rounding down
  // would claim that 64 MiB exceeds a limit of 64.
  EXPECT_EQ("Dropped files of 65 MiB not passed to the page: the limit is 64 MiB",
            dropped_files_refusal({32 * MIB, 32 * MIB, 1}));
  // A total beyond 64 bits is held at the largest number, which rounds up to 2^44 MiB. Neither the
  // sum nor the rounding may wrap, or the message would name a small size.
  EXPECT_EQ("Dropped files of 17592186044416 MiB not passed to the page: the limit is 64 MiB",
            dropped_files_refusal({UINT64_MAX, UINT64_MAX}));
}

// The number 3 identifies the drop in each call. Contents go ahead in part calls, and the closing
// call lists the files with their part counts, so the order of the scripts is what ties parts to
// files.
TEST(DroppedFiles, ScriptsHandEachFileToItsDropWithNameTypeAndContentsInParts) {
  using Scripts = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<DroppedFile> files;
    Scripts scripts;
  };
  // An empty file sends no part call and is listed with 0 parts, so it still reaches the page.
  // Quotes in a name are escaped, since they would otherwise end the string inside the script.
  const Case cases[] = {
      {"no file", {}, {"window.tolviDroppedFiles(3,[]);"}},
      {"one",
       {{"Notiz.txt", "text/plain", "ZWluZQ=="}},
       {R"(window.tolviDroppedPart(3,"ZWluZQ==");)",
        R"(window.tolviDroppedFiles(3,[{"name":"Notiz.txt","type":"text/plain","parts":1}]);)"}},
      {"two, one with quotes in its name and one empty",
       {{"Bild \"1\".png", "image/png", "iVBORw0K+/=="}, {"leer", "", ""}},
       {R"(window.tolviDroppedPart(3,"iVBORw0K+/==");)",
        R"(window.tolviDroppedFiles(3,[{"name":"Bild \"1\".png","type":"image/png","parts":1},)"
        R"({"name":"leer","type":"","parts":0}]);)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.scripts, dropped_files_scripts(3, c.files));
  }

  // A large file goes in parts that each decode alone, in order.
  const std::string base64 = std::string(DROP_SCRIPT_PART_CHARS, 'A') + "QUJD" +
                             std::string(DROP_SCRIPT_PART_CHARS - 4, 'B');
  // The text is exactly two parts long (N, then 4 + N - 4), so the marker QUJD opens the second
  // part and shows where the cut falls. No empty third part may follow, which leaves two part
  // calls and the closing one.
  const Scripts scripts = dropped_files_scripts(7, {{"groß", "", base64}});
  ASSERT_EQ(3u, scripts.size());
  EXPECT_EQ("window.tolviDroppedPart(7,\"" + std::string(DROP_SCRIPT_PART_CHARS, 'A') + "\");",
            scripts[0]);
  EXPECT_EQ(
      "window.tolviDroppedPart(7,\"QUJD" + std::string(DROP_SCRIPT_PART_CHARS - 4, 'B') + "\");",
      scripts[1]);
  EXPECT_EQ(R"(window.tolviDroppedFiles(7,[{"name":"groß","type":"","parts":2}]);)", scripts[2]);
  // Four base64 characters stand for three bytes, so a part length that is a multiple of four
  // never splits a group, and each part can be decoded without its neighbours.
  EXPECT_EQ(0u, DROP_SCRIPT_PART_CHARS % 4);
}

}  // namespace
}  // namespace tolvi
