/*
 * Switches media capture on for the view, then answers its permission requests on the spot,
 * reducing each to plain facts for decide_permission_request.
 */
#include "page/media_permission_webkit.h"

#include "page/media_permission.h"

namespace tolvi {
namespace {

gboolean permission_requested(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // A request of another kind, such as geolocation, leaves all three facts false and is therefore
  // denied.
  MediaPermissionRequest facts;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    facts.is_user_media = true;
    facts.is_for_audio = webkit_user_media_permission_is_for_audio_device(media);
    facts.is_for_video = webkit_user_media_permission_is_for_video_device(media);
  }
  if (decide_permission_request(facts)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // TRUE ends the signal's emission, so WebKit's default handler does not answer as well.
  return TRUE;
}

}  // namespace

MediaPermissions::MediaPermissions(WebKitWebView* view) {
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
  permission_requested_ = SignalConnection(
      view,
      g_signal_connect(view, "permission-request", G_CALLBACK(permission_requested), nullptr));
}

}  // namespace tolvi
