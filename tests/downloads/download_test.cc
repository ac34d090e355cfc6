/*
 * Checks the decisions around a download: its file name, whether the disk has room, whether it
 * stalled or was cut short, whether the user began it, and the progress shown. Sizes, times and
 * the file system's answers are passed in as values or through a callback, so no test needs a real
 * disk or has to wait. Most tests are tables of independent calls. StallWatch and
 * DownloadsUnderWay remember earlier calls, so in their tests each expectation depends on the
 * lines before it.
 */
#include "downloads/download.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvi {
namespace {

using namespace std::string_literals;

// Invisible characters must go before leading dots are stripped: with a zero-width space in front
// of .bashrc, the other order would leave a hidden name. A name with nothing left becomes
// "download"; so does "folder/", since what follows its last slash is empty.
TEST(DownloadFileName, KeepsOnlyASafeLastComponent) {
  struct Case {
    const char* name;
    // A std::string rather than a char pointer, so that the row with a NUL inside keeps the bytes
    // after it.
    std::string suggested;
    std::string saved;
  };
  const std::string long_stem(300, 'a');
  const std::string umlauts(200, 'x');
  // Some literals are split in two because a \x escape takes in every hex digit that follows, so a
  // "d" right after \x7f would become part of the number. The limit is 255 bytes: 300 letters plus
  // ".pdf" are cut to 251 letters plus the 4 bytes of the extension.
  const Case cases[] = {
      {"plain", "report.pdf", "report.pdf"},
      {"spaces and unicode kept", "Bericht März 2026.pdf", "Bericht März 2026.pdf"},
      {"a path: its last component", "/etc/passwd", "passwd"},
      {"climbing out", "../../.ssh/authorized_keys", "authorized_keys"},
      {"backslashes separate too", "C:\\Users\\ada\\notes.txt", "notes.txt"},
      {"hidden name shown", ".bashrc", "bashrc"},
      {"several leading dots", "...profile", "profile"},
      {"blanks around", "  notes.txt \t", "notes.txt"},
      {"control characters dropped",
       "a\nb\tc\x7f"
       "d\x01.txt",
       "abcd.txt"},
      {"a C1 control dropped",
       "a\xc2\x85"
       "b.txt",
       "ab.txt"},
      {"invalid UTF-8 dropped", "caf\xe9.txt", "caf.txt"},
      {"an overlong slash is no separator",
       "a\xc0\xaf"
       "b",
       "ab"},
      {"a NUL dropped", "ab\0cd.txt"s, "abcd.txt"},
      {"empty", "", "download"},
      {"only a slash", "/", "download"},
      {"dot", ".", "download"},
      {"dot dot", "..", "download"},
      {"trailing slash", "folder/", "download"},
      {"only controls", "\x01\x02", "download"},
      // Format and separator characters (Cf, Zl, Zp) show nothing yet change
      // how the name reads.
      {"a line separator dropped", "Zeile\u2028zwei.txt", "Zeilezwei.txt"},
      {"a paragraph separator dropped", "a\u2029b.txt", "ab.txt"},
      {"a right-to-left override dropped", "invoice\u202Efdp.exe", "invoicefdp.exe"},
      {"isolates dropped", "\u2066a\u2067b\u2068c\u2069.txt", "abc.txt"},
      {"zero-width characters dropped", "a\u200Bb\u200Cc\u200Dd\u2060.txt", "abcd.txt"},
      {"a byte order mark dropped", "\uFEFFnotes.txt", "notes.txt"},
      {"a soft hyphen dropped", "Doku\u00ADment.pdf", "Dokument.pdf"},
      {"a tag character dropped", "a\U000E0041b.txt", "ab.txt"},
      {"a hidden name behind a zero-width space", "\u200B.bashrc", "bashrc"},
      {"only format characters", "\u202E\u200B\uFEFF", "download"},
      {"dots around a format character", ".\u200B.", "download"},
      {"too long: the stem is cut, the extension kept", long_stem + ".pdf",
       std::string(251, 'a') + ".pdf"},
      {"too long without extension", long_stem, std::string(255, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.saved, download_file_name(c.suggested));
  }
}

TEST(DownloadFileName, ShortensAtACharacterBoundary) {
  // 130 two-byte characters: 260 bytes, one character too many and a half.
  std::string name;
  for (int i = 0; i < 130; ++i) name += "ä";
  const std::string saved = download_file_name(name);
  // 255 is odd, so cutting exactly there would split the 128th character; 127 whole ones make 254
  // bytes.
  EXPECT_EQ(254u, saved.size());
  EXPECT_EQ(name.substr(0, 254), saved);
}

// Number 0 means the plain name. The number goes before the last dot, except that .tar.gz counts
// as one extension, and an ending as long as ".very-long-extension-indeed" counts as part of the
// stem.
TEST(NumberedFileName, NumbersBeforeTheExtension) {
  struct Case {
    std::string name;
    unsigned n;
    std::string numbered;
  };
  // Already 255 bytes long, so " (1)" fits only if the stem gives up 4 bytes: 247 + 4 + 4 = 255.
  const std::string long_name = std::string(251, 'a') + ".pdf";
  const Case cases[] = {
      {"report.pdf", 0, "report.pdf"},
      {"report.pdf", 1, "report (1).pdf"},
      {"report.pdf", 12, "report (12).pdf"},
      {"data.tar.gz", 2, "data (2).tar.gz"},
      {"notes", 3, "notes (3)"},
      {"archive.tar", 1, "archive (1).tar"},
      {"a.very-long-extension-indeed", 1, "a.very-long-extension-indeed (1)"},
      {"version 1.2", 1, "version 1 (1).2"},
      {long_name, 1, std::string(247, 'a') + " (1).pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbered);
    const std::string numbered = numbered_file_name(c.name, c.n);
    EXPECT_EQ(c.numbered, numbered);
    EXPECT_LE(numbered.size(), MAX_FILE_NAME_BYTES);
  }
}

// The stem alone pays for a shorter limit; number and extension stay whole. With 143 bytes, ".pdf"
// leaves 139 for the stem, which ends at 138; " (2)" takes 4 more, leaving 135, so it ends at 134.
TEST(NumberedFileName, StaysWithinAShorterLimitKeepingTheExtension) {
  struct Case {
    std::string name;
    unsigned n;
    // Limits that are too small are raised: the row with 5 still gives 25 letters plus the 7 bytes
    // of ".tar.gz", 32 in all.
    std::size_t max_bytes;
    std::string numbered;
  };
  std::string umlauts;
  for (int i = 0; i < 123; ++i) umlauts += "ä";
  const Case cases[] = {
      {"report.pdf", 0, 143, "report.pdf"},
      {umlauts + ".pdf", 0, 143, umlauts.substr(0, 138) + ".pdf"},
      // The stem ends at a character boundary: 139 bytes would split an "ä".
      {umlauts + ".pdf", 0, 144, umlauts.substr(0, 140) + ".pdf"},
      {umlauts + ".pdf", 2, 143, umlauts.substr(0, 134) + " (2).pdf"},
      {std::string(200, 'a'), 0, 107, std::string(107, 'a')},
      // Never below the least limit, where the stem still has room.
      {std::string(200, 'a') + ".tar.gz", 0, 5, std::string(25, 'a') + ".tar.gz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbered);
    EXPECT_EQ(c.numbered, numbered_file_name(c.name, c.n, c.max_bytes));
  }
}

// A refusal for length shortens the name to three quarters of its size, while a taken name moves
// on to the next number. The shorter limit is kept once found: after 138 bytes prove taken, the
// numbered name is cut to 138 bytes too.
TEST(FirstFreeName, ShortensANameTheFileSystemRefusesAsTooLong) {
  std::string umlauts;
  for (int i = 0; i < 123; ++i) umlauts += "ä";
  const std::string long_name = umlauts + ".pdf";  // 250 bytes
  /// A folder on a file system that takes names up to `limit` bytes and
  /// holds `taken`; records every name tried.
  struct Folder {
    std::size_t limit;
    std::set<std::string> taken;
    // The order of tries is compared as well, so a change in how fast names shrink fails here even
    // if the final name is the same.
    std::vector<std::string> tried{};
    NameTry operator()(const std::string& name) {
      tried.push_back(name);
      // Length is checked before the name is looked up, so a name that is too long is never
      // reported as taken.
      if (name.size() > limit) return NameTry::TooLong;
      // insert tells both cases apart in one step: it adds a free name, as a real move would, and
      // reports false for one already there.
      return taken.insert(name).second ? NameTry::Moved : NameTry::Taken;
    }
  };
  struct Case {
    const char* name;
    std::string file;
    Folder folder;
    std::optional<std::string> saved;
    std::vector<std::string> tried;
  };
  // In the last row the 10-byte name is already below the least limit of 32, so it cannot be
  // shortened further and the search ends after one try.
  const Case cases[] = {
      {"fits", "report.pdf", {255, {}}, "report.pdf", {"report.pdf"}},
      {"taken: numbered",
       "report.pdf",
       {255, {"report.pdf", "report (1).pdf"}},
       "report (2).pdf",
       {"report.pdf", "report (1).pdf", "report (2).pdf"}},
      {"a long name on ext4", long_name, {255, {}}, long_name, {long_name}},
      // 250 bytes refused, then 186 (three quarters, at a character
      // boundary), then 138 taken.
      {"a long name on eCryptfs",
       long_name,
       {143, {}},
       umlauts.substr(0, 134) + ".pdf",
       {long_name, umlauts.substr(0, 182) + ".pdf", umlauts.substr(0, 134) + ".pdf"}},
      {"shortened and numbered",
       long_name,
       {143, {umlauts.substr(0, 134) + ".pdf"}},
       umlauts.substr(0, 130) + " (1).pdf",
       {long_name, umlauts.substr(0, 182) + ".pdf", umlauts.substr(0, 134) + ".pdf",
        umlauts.substr(0, 130) + " (1).pdf"}},
      {"no name short enough", "report.pdf", {3, {}}, std::nullopt, {"report.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the table is const and each try changes the folder.
    Folder folder = c.folder;
    // std::ref passes this very folder; if the callable were copied, its tries would be recorded
    // in the copy and the next check would find none.
    EXPECT_EQ(c.saved, first_free_name(c.file, std::ref(folder)));
    EXPECT_EQ(c.tried, folder.tried);
  }
}

// Failed ends the search at once, since another name would not help. Taken goes on through the
// numbers, and the plain name, number 0, is one of the MAX_NUMBERED_NAMES tries.
TEST(FirstFreeName, StopsAtAFailureAndAfterTheLastNumberedName) {
  int tries = 0;
  EXPECT_EQ(std::nullopt, first_free_name("a.txt", [&](const std::string&) {
              ++tries;
              return NameTry::Failed;
            }));
  EXPECT_EQ(1, tries);
  tries = 0;
  EXPECT_EQ(std::nullopt, first_free_name("a.txt", [&](const std::string&) {
              ++tries;
              return NameTry::Taken;
            }));
  EXPECT_EQ(static_cast<int>(MAX_NUMBERED_NAMES), tries);
}

// The name must be the exact prefix, case included, plus six ASCII letters or digits. The match
// has to be strict because remove_stale_partial_folders deletes folders named like this with all
// they hold. The "ä" row has six bytes after the prefix and still fails, so counting bytes is not
// enough.
TEST(PartialFolderName, OnlyTheHiddenFoldersOfDownloads) {
  struct Case {
    std::string name;
    bool is_partial;
  };
  const Case cases[] = {
      {".tolvi-download-a1B2c3", true},
      {".tolvi-download-XXXXXX", true},
      {".tolvi-download-000000", true},
      // The user's own hidden files and anything of a similar name.
      {".tolvi-download-", false},
      {".tolvi-download-a1B2c", false},
      {".tolvi-download-a1B2c34", false},
      {".tolvi-download-a1B2c.", false},
      {".tolvi-download-a1/2c3", false},
      {".tolvi-download-a1B2c3 (1)", false},
      {"tolvi-download-a1B2c3", false},
      {".tolvi-downloads-a1B2c", false},
      {".Tolvi-download-a1B2c3", false},
      {".tolvi-download-ä1B2c", false},
      {".bashrc", false},
      {"report.pdf", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.is_partial, is_partial_folder_name(c.name));
  }
}

// The reserve is the smaller of 1 % and 500 MB, which meet at a 50 GB disk. On 10 GB with 200 MB
// free, writing 100 MB leaves exactly the reserve and passes; one byte more does not.
TEST(DiskSpace, ADownloadLeavesOnePercentOrFiveHundredMegabytesFree) {
  constexpr std::uint64_t MB = 1'000'000;
  constexpr std::uint64_t GB = 1000 * MB;
  struct Case {
    const char* name;
    DiskSpace space;
    std::uint64_t still_to_write;
    bool is_short;
  };
  // The row with 60 MB to write and 50 MB free matters because the sizes are unsigned: a plain
  // subtraction would wrap to a huge number and look like plenty of room.
  const Case cases[] = {
      // A 10 GB disk keeps 100 MB (1 %).
      {"plenty", {10 * GB, 5 * GB}, 100 * MB, false},
      {"exactly 1 % left", {10 * GB, 200 * MB}, 100 * MB, false},
      {"a byte under 1 % left", {10 * GB, 200 * MB}, 100 * MB + 1, true},
      {"nothing announced, little free", {10 * GB, 99 * MB}, 0, true},
      // A 1 TB disk keeps 500 MB, not 10 GB.
      {"a large disk keeps 500 MB", {1000 * GB, 600 * MB}, 100 * MB, false},
      {"a large disk under 500 MB", {1000 * GB, 600 * MB}, 100 * MB + 1, true},
      {"more than is free", {10 * GB, 50 * MB}, 60 * MB, true},
      {"a full disk", {10 * GB, 0}, 0, true},
      // A file system that tells no size gives no reason to refuse.
      {"no size known", {0, 0}, 10 * MB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.is_short, is_short_of_space(c.space, c.still_to_write));
  }
  EXPECT_EQ(100 * MB, space_to_leave(10 * GB));
  EXPECT_EQ(500 * MB, space_to_leave(1000 * GB));
}

// Space promised to running downloads is not yet missing from the free bytes, so it has to be
// added up. Two of 4 GB need 8 of the 9.5 GB and fit; three need 12 and do not. Once two have
// received 3 GB each, the sum is 1 + 1 + 4 = 6 GB.
TEST(DiskSpace, CountsWhatTheRunningDownloadsStillHaveToWrite) {
  constexpr std::uint64_t GB = 1'000'000'000;
  // A 100 GB disk with 10 GB free keeps 500 MB: 9.5 GB may be written.
  const DiskSpace space{100 * GB, 10 * GB};
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> running;  // announced, received
    std::uint64_t starting;                                        // announced
    bool is_short;
  };
  const Case cases[] = {
      {"alone, 4 GB fits", {}, 4 * GB, false},
      {"a second 4 GB beside the first fits", {{4 * GB, 0}}, 4 * GB, false},
      {"a third 4 GB beside two does not", {{4 * GB, 0}, {4 * GB, 0}}, 4 * GB, true},
      {"what the others received is no longer to write",
       {{4 * GB, 3 * GB}, {4 * GB, 3 * GB}},
       4 * GB,
       false},
      {"a download of unknown size counts nothing", {{0, 2 * GB}}, 9 * GB, false},
      {"one that received more than announced counts nothing", {{1 * GB, 2 * GB}}, 9 * GB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t total = still_to_write(c.starting, 0);
    // Each share stops at zero. For 1 GB announced and 2 GB received, an unsigned difference would
    // wrap and make any disk look full.
    for (const auto& [announced, received] : c.running)
      total += still_to_write(announced, received);
    EXPECT_EQ(c.is_short, is_short_of_space(space, total));
  }
}

TEST(StallWatch, ADownloadThatReceivesNothingForAMinuteIsReportedOnce) {
  // An hour past the clock's zero, so a time point left at its default cannot pass for the start.
  const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
  using std::chrono::seconds;
  StallWatch watch;
  watch.progressed(1, start);
  watch.progressed(2, start);
  watch.progressed(3, start);
  EXPECT_TRUE(watch.stalled(start + seconds(30)).empty());
  // Progress restarts the minute for this download alone: 2 is now due after 90 seconds, while 1
  // stays due after 60.
  watch.progressed(2, start + seconds(30));
  // Without this, 3 would be reported together with 1 at 61 seconds.
  watch.ended(3);
  EXPECT_TRUE(watch.stalled(start + seconds(60)).empty()) << "exactly the limit is not past it";
  // Asking also changes the watch: a reported download is forgotten, which is why the same
  // question a second later finds nothing.
  EXPECT_EQ(std::vector<std::uint64_t>{1}, watch.stalled(start + seconds(61)));
  EXPECT_TRUE(watch.stalled(start + seconds(62)).empty()) << "reported once";
  EXPECT_EQ(std::vector<std::uint64_t>{2}, watch.stalled(start + seconds(91)));
  EXPECT_TRUE(watch.is_empty());
  // A shorter limit, as a caller may give.
  watch.progressed(4, start);
  EXPECT_EQ(std::vector<std::uint64_t>{4}, watch.stalled(start + seconds(2), seconds(1)));
}

// Both ends of the span count, from the input itself to exactly five seconds after it. A download
// that began even a millisecond before the input cannot have come from it, and without any input
// none is the user's.
TEST(UsersDownload, StartsWithinFiveSecondsOfTheLastClickOrKeyPress) {
  const Clock::time_point input = Clock::time_point() + std::chrono::hours(1);
  struct Case {
    const char* name;
    std::optional<Clock::time_point> last_input;
    Clock::time_point started;
    bool is_users;
  };
  using std::chrono::milliseconds;
  const Case cases[] = {
      {"at the click", input, input, true},
      {"a moment later", input, input + milliseconds(300), true},
      {"five seconds later", input, input + std::chrono::seconds(5), true},
      {"just past five seconds", input, input + milliseconds(5001), false},
      {"a minute later", input, input + std::chrono::minutes(1), false},
      {"no click or key press yet", std::nullopt, input, false},
      {"before the input", input, input - milliseconds(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.is_users, is_users_download(c.last_input, c.started));
  }
}

// An announced size of 0 means none is known, so nothing can be missing. For an encoded body the
// two numbers count different things, bytes sent and bytes after decoding, so a smaller one proves
// nothing.
TEST(IsCutShort, OnlyAnUnencodedBodyShorterThanAnnounced) {
  struct Case {
    const char* name;
    std::uint64_t announced;
    std::uint64_t received;
    bool is_encoded;
    bool is_cut;
  };
  const Case cases[] = {
      {"all of it", 1000, 1000, false, false},
      {"less", 1000, 999, false, true},
      {"nothing of it", 1000, 0, false, true},
      {"more than announced", 1000, 1200, false, false},
      {"nothing announced", 0, 10, false, false},
      {"encoded: counted after decoding", 1000, 400, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.is_cut, is_cut_short(c.announced, c.received, c.is_encoded));
  }
}

TEST(DownloadFolder, TheDesktopsDownloadDirectoryElseDownloadsAtHome) {
  EXPECT_EQ("/home/ada/Dl", download_folder("/home/ada/Dl", "/home/ada"));
  EXPECT_EQ("/home/ada/Downloads", download_folder(std::nullopt, "/home/ada"));
  // A slash at the end of the home folder must not lead to a double one in the result.
  EXPECT_EQ("/home/ada/Downloads", download_folder("", "/home/ada/"));
}

// Calls return what to send to the launcher, or nothing if the mean moved too little since the
// last value sent. Starts and ends of known downloads are sent here every time.
TEST(DownloadsUnderWay, ShowTheMeanProgressInStepsAndHideWhenNoneIsLeft) {
  DownloadsUnderWay downloads;
  using P = LauncherProgress;
  EXPECT_EQ(P({0.0, true}), downloads.started(1));
  EXPECT_EQ(std::nullopt, downloads.advanced(1, 0.005));
  EXPECT_EQ(P({0.5, true}), downloads.advanced(1, 0.5));
  // Too small a step to send, yet the value is stored: the next mean is (0.505 + 0) / 2 = 0.2525,
  // not 0.25.
  EXPECT_EQ(std::nullopt, downloads.advanced(1, 0.505));
  // A second download starts at nothing: the mean halves, and a start is
  // always sent.
  EXPECT_EQ(P({0.2525, true}), downloads.started(2));
  EXPECT_EQ(P({0.7525, true}), downloads.advanced(2, 1.0));
  // An ended download leaves the mean altogether, so only the finished second one counts and the
  // value rises from 0.7525 to 1.
  EXPECT_EQ(P({1.0, true}), downloads.ended(1));
  EXPECT_EQ(P({0.0, false}), downloads.ended(2));
  // Unknown downloads change nothing.
  EXPECT_EQ(std::nullopt, downloads.advanced(7, 0.9));
  EXPECT_EQ(std::nullopt, downloads.ended(7));
}

TEST(DownloadsUnderWay, ClampsWhatWebKitEstimates) {
  DownloadsUnderWay downloads;
  downloads.started(1);
  EXPECT_EQ(LauncherProgress({1.0, true}), downloads.advanced(1, 1.7));
  EXPECT_EQ(LauncherProgress({0.0, true}), downloads.advanced(1, -3.0));
  // NaN compares false with every bound, so clamping alone would let it through; it has to be
  // ignored explicitly.
  EXPECT_EQ(std::nullopt, downloads.advanced(1, std::nan("")));
}

}  // namespace
}  // namespace tolvi
