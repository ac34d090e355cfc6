// A download's file system steps in a real folder: the hidden private folder
// it is written in, the move under a free name that never replaces a file,
// and the removal of what a cancelled download left.
#include "downloads/download_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "downloads/download.h"
#include "support/files.h"

namespace tolvi {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

class DownloadFolder : public testing::Test {
 protected:
  /// The user's download folder, which the tests fill as each needs.
  fs::path folder() const { return dir_.path() / "Downloads"; }

  /// A complete download in a partial folder of its own, holding `text`.
  std::string complete_file(const std::string& text) {
    const Expected<std::string> partial = make_partial_folder(folder().string());
    EXPECT_TRUE(partial.has_value()) << partial.error();
    const std::string path = (partial ? *partial : dir_.path().string()) + "/file";
    write_file(path, text);
    return path;
  }

  /// The names in the download folder, partial folders left out.
  std::vector<std::string> saved_names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder())) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test_support::TempDir dir_;
};

TEST_F(DownloadFolder, PartialFolderIsHiddenPrivateAndNewEachTime) {
  // The download folder and its parents do not exist yet.
  const Expected<std::string> first = make_partial_folder(folder().string());
  ASSERT_TRUE(first.has_value()) << first.error();
  const Expected<std::string> second = make_partial_folder(folder().string());
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE(*first, *second);
  for (const std::string& partial : {*first, *second}) {
    SCOPED_TRACE(partial);
    const fs::path path(partial);
    EXPECT_EQ(folder(), path.parent_path());
    EXPECT_TRUE(path.filename().string().starts_with(".tolvi-download-"));
    struct stat info {};
    ASSERT_EQ(0, stat(partial.c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(0700u, info.st_mode & 07777);
  }
}

TEST_F(DownloadFolder, PartialFolderFailsWhereNoFolderCanBe) {
  write_file(folder(), "a file where the folder should be");
  const Expected<std::string> partial = make_partial_folder(folder().string());
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ("cannot write to " + folder().string() + ": Not a directory", partial.error());
}

TEST_F(DownloadFolder, SavesUnderTheFirstFreeNumberedNameAndReplacesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> present;
    std::string saved_as;
  };
  const Case cases[] = {
      {"free name", {}, "report.pdf"},
      {"taken name", {"report.pdf"}, "report (1).pdf"},
      {"taken twice", {"report.pdf", "report (1).pdf"}, "report (2).pdf"},
      {"a gap is filled", {"report.pdf", "report (2).pdf"}, "report (1).pdf"},
      {"other names do not count", {"report", "report.txt"}, "report.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    std::vector<std::string> expected_names{c.saved_as};
    for (const std::string& name : c.present) {
      write_file(folder() / name, "the user's " + name);
      expected_names.push_back(name);
    }
    std::sort(expected_names.begin(), expected_names.end());
    const std::string from = complete_file("downloaded");

    const Expected<std::string> saved = move_to_free_name(from, folder().string(), "report.pdf");
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ((folder() / c.saved_as).string(), *saved);
    EXPECT_EQ("downloaded", read_file(*saved));
    EXPECT_FALSE(fs::exists(from));
    for (const std::string& name : c.present) {
      EXPECT_EQ("the user's " + name, read_file(folder() / name)) << name;
    }
    EXPECT_EQ(expected_names, saved_names());
  }
}

TEST_F(DownloadFolder, ANameTakenByAFolderCountsAsTaken) {
  fs::create_directories(folder() / "data");
  const std::string from = complete_file("downloaded");
  const Expected<std::string> beside = move_to_free_name(from, folder().string(), "data");
  ASSERT_TRUE(beside.has_value()) << beside.error();
  EXPECT_EQ((folder() / "data (1)").string(), *beside);
  EXPECT_TRUE(fs::is_directory(folder() / "data"));
}

TEST_F(DownloadFolder, SavingFailsWithTheReason) {
  // Gone before it could be saved.
  const Expected<std::string> missing =
      move_to_free_name(folder() / "nothing here", folder().string(), "x.txt");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ("cannot save " + (folder() / "x.txt").string() + ": No such file or directory",
            missing.error());

  // Every numbered name taken.
  const fs::path full = dir_.path() / "full";
  for (unsigned n = 0; n < MAX_NUMBERED_NAMES; ++n) {
    write_file(full / numbered_file_name("a.txt", n), "");
  }
  const std::string last = complete_file("downloaded");
  const Expected<std::string> no_name = move_to_free_name(last, full.string(), "a.txt");
  ASSERT_FALSE(no_name.has_value());
  EXPECT_EQ("no free name for a.txt in " + full.string(), no_name.error());
  EXPECT_EQ("downloaded", read_file(last));
}

TEST_F(DownloadFolder, RemovingAPartialFolderTakesWhatIsInIt) {
  const Expected<std::string> partial = make_partial_folder(folder().string());
  ASSERT_TRUE(partial.has_value()) << partial.error();
  write_file(*partial + "/file.wkdownload", "half");
  write_file(*partial + "/deeper/more", "more");
  write_file(folder() / "kept.txt", "the user's");
  remove_partial_folder(*partial);
  EXPECT_FALSE(fs::exists(*partial));
  EXPECT_EQ(std::vector<std::string>{"kept.txt"}, saved_names());
  // Already gone: nothing happens.
  remove_partial_folder(*partial);
  EXPECT_EQ("the user's", read_file(folder() / "kept.txt"));
}

TEST_F(DownloadFolder, StaleFoldersOfEarlierRunsGoAndNothingElse) {
  // What a killed run left: two partial folders with what had arrived.
  const Expected<std::string> first = make_partial_folder(folder().string());
  const Expected<std::string> second = make_partial_folder(folder().string());
  ASSERT_TRUE(first && second);
  write_file(*first + "/file.wkdownload", "half");
  write_file(*second + "/deeper/more", "more");
  // The user's own files and folders, some of a similar name.
  const std::vector<std::string> kept = {
      ".tolvi-download-notes", ".tolvi-download-",     ".hidden", "report.pdf",
      ".tolvi-download-ab",    "tolvi-download-a1B2c3"};
  for (const std::string& name : kept) write_file(folder() / name, name);
  fs::create_directories(folder() / ".tolvi-download-keep" / "inner");
  // A link of the folders' name is not followed into what it names.
  const fs::path elsewhere = dir_.path() / "elsewhere";
  write_file(elsewhere / "precious", "kept");
  fs::create_directory_symlink(elsewhere, folder() / ".tolvi-download-L1nk00");

  remove_stale_partial_folders(folder().string());

  EXPECT_FALSE(fs::exists(*first));
  EXPECT_FALSE(fs::exists(*second));
  for (const std::string& name : kept) EXPECT_EQ(name, read_file(folder() / name)) << name;
  EXPECT_TRUE(fs::exists(folder() / ".tolvi-download-keep" / "inner"));
  EXPECT_TRUE(fs::is_symlink(folder() / ".tolvi-download-L1nk00"));
  EXPECT_EQ("kept", read_file(elsewhere / "precious"));
  // A folder that does not exist is no error.
  remove_stale_partial_folders((dir_.path() / "missing").string());
}

TEST_F(DownloadFolder, DiskSpaceIsThatOfTheFolder) {
  fs::create_directories(folder());
  const std::optional<DiskSpace> space = disk_space(folder().string());
  ASSERT_TRUE(space.has_value());
  EXPECT_GT(space->total_bytes, 0u);
  EXPECT_LE(space->free_bytes, space->total_bytes);
  EXPECT_EQ(std::nullopt, disk_space((dir_.path() / "missing").string()));
}

}  // namespace
}  // namespace tolvi
