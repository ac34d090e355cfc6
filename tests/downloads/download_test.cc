#include "downloads/download.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tolvi {
namespace {

using namespace std::string_literals;

TEST(DownloadFileName, KeepsOnlyASafeLastComponent) {
  struct Case {
    const char* name;
    std::string suggested;
    std::string saved;
  };
  const std::string long_stem(300, 'a');
  const std::string umlauts(200, 'x');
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
  EXPECT_EQ(254u, saved.size());
  EXPECT_EQ(name.substr(0, 254), saved);
}

TEST(NumberedFileName, NumbersBeforeTheExtension) {
  struct Case {
    std::string name;
    unsigned n;
    std::string numbered;
  };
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
  EXPECT_EQ("/home/ada/Downloads", download_folder("", "/home/ada/"));
}

TEST(DownloadsUnderWay, ShowTheMeanProgressInStepsAndHideWhenNoneIsLeft) {
  DownloadsUnderWay downloads;
  using P = LauncherProgress;
  EXPECT_EQ(P({0.0, true}), downloads.started(1));
  EXPECT_EQ(std::nullopt, downloads.advanced(1, 0.005));
  EXPECT_EQ(P({0.5, true}), downloads.advanced(1, 0.5));
  EXPECT_EQ(std::nullopt, downloads.advanced(1, 0.505));
  // A second download starts at nothing: the mean halves, and a start is
  // always sent.
  EXPECT_EQ(P({0.2525, true}), downloads.started(2));
  EXPECT_EQ(P({0.7525, true}), downloads.advanced(2, 1.0));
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
  EXPECT_EQ(std::nullopt, downloads.advanced(1, std::nan("")));
}

}  // namespace
}  // namespace tolvi
