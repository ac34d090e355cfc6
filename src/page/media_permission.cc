/*
 * Says yes only to user media requests for audio without video.
 */
#include "page/media_permission.h"

namespace tolvi {

bool decide_permission_request(const MediaPermissionRequest& request) {
  return request.is_user_media && request.is_for_audio && !request.is_for_video;
}

}  // namespace tolvi
