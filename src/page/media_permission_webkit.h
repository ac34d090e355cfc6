#pragma once

#include <webkit2/webkit2.h>

#include "base/glib_ptr.h"

namespace tolvi {

/// Turns media capture on in `view`, so that the page may ask for it, and
/// answers every permission request of the page by
/// decide_permission_request. Main thread only.
class MediaPermissions {
 public:
  explicit MediaPermissions(WebKitWebView* view);
  MediaPermissions(const MediaPermissions&) = delete;
  MediaPermissions& operator=(const MediaPermissions&) = delete;

 private:
  SignalConnection permission_requested_;
};

}  // namespace tolvi
