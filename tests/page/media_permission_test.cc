/*
 * Checks over combinations of flags that decide_permission_request grants a user media request for
 * audio without video, and refuses the others.
 */
#include "page/media_permission.h"

#include <gtest/gtest.h>

namespace tolvi {
namespace {

// The answer is a single bool, so a request for both devices cannot be granted in part: it is
// refused whole, microphone included.
TEST(Permission, GrantsTheMicrophoneAlone) {
  struct Case {
    const char* name;
    MediaPermissionRequest request;
    bool granted;
  };
  const Case cases[] = {
      {"microphone", {.is_user_media = true, .is_for_audio = true, .is_for_video = false}, true},
      {"camera", {.is_user_media = true, .is_for_audio = false, .is_for_video = true}, false},
      {"camera and microphone",
       {.is_user_media = true, .is_for_audio = true, .is_for_video = true},
       false},
      {"media without devices",
       {.is_user_media = true, .is_for_audio = false, .is_for_video = false},
       false},
      {"geolocation, notifications and the rest", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.granted, decide_permission_request(c.request));
  }
}

}  // namespace
}  // namespace tolvi
