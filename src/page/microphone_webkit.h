#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "base/glib_ptr.h"

namespace tolvi {

/// Reports when the page in `view` starts (true) and stops (false)
/// recording from the microphone, once per change. Main thread only; the
/// view must outlive this.
class MicrophoneWatch {
 public:
  MicrophoneWatch(WebKitWebView* view, std::function<void(bool is_in_use)> changed);
  MicrophoneWatch(const MicrophoneWatch&) = delete;
  MicrophoneWatch& operator=(const MicrophoneWatch&) = delete;

 private:
  void capture_state_changed();

  WebKitWebView* view_;
  std::function<void(bool is_in_use)> changed_;
  bool is_in_use_ = false;
  SignalConnection capture_state_;
};

}  // namespace tolvi
