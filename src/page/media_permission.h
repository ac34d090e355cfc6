#pragma once

namespace tolvi {

/// A browser permission request from the page, reduced to what the decision
/// needs.
struct MediaPermissionRequest {
  bool is_user_media = false;
  bool is_for_audio = false;
  bool is_for_video = false;
};

/// Grants the microphone alone; denies everything else.
bool decide_permission_request(const MediaPermissionRequest& request);

}  // namespace tolvi
