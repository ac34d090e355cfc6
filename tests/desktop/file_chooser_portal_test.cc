#include "desktop/file_chooser_portal.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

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

}  // namespace
}  // namespace tolvi
