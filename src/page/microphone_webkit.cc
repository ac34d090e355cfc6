/*
 * Turns WebKit's notices about the microphone capture state into calls of `changed_`, one for each
 * move into or out of the active state.
 */
#include "page/microphone_webkit.h"

#include <utility>

namespace tolvi {

MicrophoneWatch::MicrophoneWatch(WebKitWebView* view, std::function<void(bool is_in_use)> changed)
    : view_(view), changed_(std::move(changed)) {
  capture_state_ = SignalConnection(
      view_, g_signal_connect(view_, "notify::microphone-capture-state",
                              G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                                static_cast<MicrophoneWatch*>(data)->capture_state_changed();
                              }),
                              this));
}

void MicrophoneWatch::capture_state_changed() {
  const bool is_in_use =
      webkit_web_view_get_microphone_capture_state(view_) == WEBKIT_MEDIA_CAPTURE_STATE_ACTIVE;
  // Muted counts as not in use, so going from none to muted reports nothing.
  if (is_in_use == is_in_use_) return;
  is_in_use_ = is_in_use;
  if (changed_) changed_(is_in_use);
}

}  // namespace tolvi
