// A dropped file opened once and read bounded, in a real folder: every kind
// of file a drop can name, and files that change between the open and the
// end of the read.
#include "page/dropped_file_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/files.h"

namespace tolvi {
namespace {

namespace fs = std::filesystem;
using test_support::write_file;

constexpr std::uint64_t MIB = 1024 * 1024;

std::chrono::steady_clock::time_point soon() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(10);
}

void append(const fs::path& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << std::string(bytes, 'x');
}

TEST(DroppedFileRead, EachKindOfFileIsReadWholeOrLeftOutWithoutReadingIt) {
  const test_support::TempDir dir;
  const fs::path regular = dir.path() / "Notiz.txt";
  write_file(regular, "eine Notiz\n");
  const fs::path empty = dir.path() / "leer";
  write_file(empty, "");
  const fs::path fifo = dir.path() / "Röhre";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  fs::create_directory_symlink(dir.path(), dir.path() / "Verweis");
  fs::create_directory(dir.path() / "Ordner");
  const fs::path large = dir.path() / "groß";
  append(large, 2 * MIB);
  struct Case {
    const char* name;
    fs::path path;
    DroppedRead outcome;
    std::string contents;
  };
  const Case cases[] = {
      {"a regular file", regular, DroppedRead::Whole, "eine Notiz\n"},
      {"an empty file", empty, DroppedRead::Whole, ""},
      // Opened without waiting for a writer, then refused.
      {"a pipe", fifo, DroppedRead::NotAFile, ""},
      {"a folder", dir.path() / "Ordner", DroppedRead::NotAFile, ""},
      {"a link to /dev/zero", dir.path() / "Null", DroppedRead::Refused, ""},
      {"a link to a regular file", dir.path() / "Kopie", DroppedRead::Refused, ""},
      {"a file behind a linked folder", dir.path() / "Verweis" / "Notiz.txt", DroppedRead::Refused,
       ""},
      {"the environment of this process", "/proc/self/environ", DroppedRead::Refused, ""},
      {"a device", "/dev/zero", DroppedRead::Refused, ""},
      {"a file that is not there", dir.path() / "fehlt", DroppedRead::Unreadable, ""},
      {"a file over what the drop has left", large, DroppedRead::TooLarge, ""},
  };
  fs::create_symlink("/dev/zero", dir.path() / "Null");
  fs::create_symlink(regular, dir.path() / "Kopie");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DroppedFileRead read = read_dropped_file(c.path, MIB, soon());
    EXPECT_EQ(c.outcome, read.outcome);
    EXPECT_EQ(c.contents, read.contents);
  }
}

TEST(DroppedFileRead, AFileThatChangesAfterItWasOpenedIsLeftOut) {
  const test_support::TempDir dir;
  const fs::path path = dir.path() / "wächst";
  struct Case {
    const char* name;
    std::size_t appended;
    DroppedRead outcome;
  };
  const Case cases[] = {
      {"unchanged", 0, DroppedRead::Whole},
      {"grew within the bound", 1000, DroppedRead::Changed},
      // Read no further than the bound and one byte: tens of MiB more are
      // never held.
      {"grew far past the bound", 48 * MIB, DroppedRead::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, std::string(MIB, 'a'));
    const DroppedFileOpen opened = open_dropped_file(path, 2 * MIB);
    ASSERT_EQ(std::nullopt, opened.left_out);
    EXPECT_EQ(MIB, opened.facts.stamp.size);
    append(path, c.appended);
    const DroppedFileRead read = read_opened_file(opened, 2 * MIB, soon());
    EXPECT_EQ(c.outcome, read.outcome);
    EXPECT_EQ(c.outcome == DroppedRead::Whole ? MIB : 0u, read.contents.size());
  }

  // Swapped for a link to /dev/zero after it was opened: the handle still
  // reads the file that was opened, never the device, and the file taken
  // away meanwhile is left out.
  write_file(path, "vorher");
  const DroppedFileOpen opened = open_dropped_file(path, MIB);
  fs::remove(path);
  fs::create_symlink("/dev/zero", path);
  const DroppedFileRead read = read_opened_file(opened, MIB, soon());
  EXPECT_EQ(DroppedRead::Changed, read.outcome);
  EXPECT_EQ("", read.contents);
}

TEST(DroppedFileRead, AReadPastItsDeadlineIsLeftOut) {
  const test_support::TempDir dir;
  const fs::path path = dir.path() / "langsam";
  write_file(path, "spät");
  const DroppedFileRead read =
      read_dropped_file(path, MIB, std::chrono::steady_clock::now() - std::chrono::seconds(1));
  EXPECT_EQ(DroppedRead::TooSlow, read.outcome);
  EXPECT_EQ("", read.contents);
}

}  // namespace
}  // namespace tolvi
