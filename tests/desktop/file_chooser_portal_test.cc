/*
 * Tables check two steps of a file dialog shown through the desktop portal: working out the
 * request's object path before the reply, and choosing what to do once the reply is in.
 */
#include "desktop/file_chooser_portal.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

// The name loses a leading colon and its dots become underscores, so ":1.42" gives "1_42". "1.5"
// has no colon and keeps its first character, giving "1_5".
TEST(FileChooserPortal, RequestPathFollowsThePortalsRule) {
  struct Case {
    const char* unique_name;
    const char* token;
    const char* path;
  };
  const Case cases[] = {
      {":1.42", "tolvi1", "/org/freedesktop/portal/desktop/request/1_42/tolvi1"},
      {":1.1234", "tolvi17", "/org/freedesktop/portal/desktop/request/1_1234/tolvi17"},
      {"1.5", "t", "/org/freedesktop/portal/desktop/request/1_5/t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unique_name);
    EXPECT_EQ(c.path, portal_request_path(c.unique_name, c.token));
  }
}

// A failed call outranks the rest of the reply, even response 0 with a file. After that, files are
// selected only for response 0 with a non-empty list.
TEST(FileChooserPortal, OnlyAFailedCallOpensGtksOwnDialog) {
  struct Case {
    const char* what;
    PortalReply reply;
    FileDialogStep step;
  };
  const std::vector<std::string> one = {"file:///home/u/a.txt"};
  const Case cases[] = {
      {"chosen", {false, 0, one}, FileDialogStep::SelectFiles},
      {"chosen, several", {false, 0, {"file:///a", "file:///b"}}, FileDialogStep::SelectFiles},
      {"chosen, no file", {false, 0, {}}, FileDialogStep::Cancel},
      {"cancelled by the user", {false, 1, {}}, FileDialogStep::Cancel},
      {"ended otherwise", {false, 2, {}}, FileDialogStep::Cancel},
      {"files with a non-zero response", {false, 1, one}, FileDialogStep::Cancel},
      {"an unknown response", {false, 7, one}, FileDialogStep::Cancel},
      {"call failed", {true, 2, {}}, FileDialogStep::OpenOwnDialog},
      {"call failed, whatever else", {true, 0, one}, FileDialogStep::OpenOwnDialog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.step, file_dialog_step(c.reply));
  }
}

}  // namespace
}  // namespace tolvi
