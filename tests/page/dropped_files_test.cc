#include "page/dropped_files.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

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
  EXPECT_TRUE(files_to_hand_over(
                  {.is_from_other_program = true, .is_on_server_document = true, .paths = {}})
                  .empty());
}

TEST(DroppedFiles, DropsOfMoreThanSixtyFourMebibytesTogetherAreRefused) {
  constexpr std::uint64_t MIB = 1024 * 1024;
  struct Case {
    const char* name;
    std::vector<std::uint64_t> sizes;
    DroppedSize size;
  };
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
  EXPECT_EQ("Dropped files of 65 MiB not passed to the page: the limit is 64 MiB",
            dropped_files_refusal({32 * MIB, 32 * MIB, 1}));
  EXPECT_EQ("Dropped files of 17592186044416 MiB not passed to the page: the limit is 64 MiB",
            dropped_files_refusal({UINT64_MAX, UINT64_MAX}));
}

TEST(DroppedFiles, ScriptHandsEachFileToItsDropWithNameTypeAndContents) {
  struct Case {
    const char* name;
    std::vector<DroppedFile> files;
    const char* script;
  };
  const Case cases[] = {
      {"no file", {}, "window.tolviDroppedFiles(3,[]);"},
      {"one",
       {{"Notiz.txt", "text/plain", "ZWluZQ=="}},
       R"(window.tolviDroppedFiles(3,[{"name":"Notiz.txt","type":"text/plain","data":"ZWluZQ=="}]);)"},
      {"two, one with quotes in its name",
       {{"Bild \"1\".png", "image/png", "iVBORw0K+/=="}, {"leer", "", ""}},
       R"(window.tolviDroppedFiles(3,[{"name":"Bild \"1\".png","type":"image/png","data":"iVBORw0K+/=="},)"
       R"({"name":"leer","type":"","data":""}]);)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.script, dropped_files_script(3, c.files));
  }
}

}  // namespace
}  // namespace tolvi
