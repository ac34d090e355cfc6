/*
 * Builds the callbacks that other parts of the program call to report something, each of which
 * wraps its arguments in an event and posts it. Each lambda captures its own copy of the sender
 * instead of `this`, so the callbacks stay usable after the AppReports that made them is gone.
 * RunningApp::build relies on this, as its AppReports is a local variable.
 */
#include "app/reports.h"

#include <utility>

namespace tolvi {

// user_navigated is not set here: RunningApp::build fills it in, because that report goes straight
// to the downloads and not through the loop.
PageReports AppReports::page() const {
  return {.message_posted =
              [sender = sender](std::string text, DocumentId document) {
                sender.post_event(event::PageMessage{std::move(text), document});
              },
          .document_loaded = [sender = sender] { sender.post_event(event::PageLoaded{}); },
          .load_started = [sender = sender] { sender.post_event(event::PageLoadStarted{}); }};
}

std::function<void(bool is_in_use)> AppReports::microphone_changed() const {
  return
      [sender = sender](bool is_in_use) { sender.post_event(event::MicrophoneChanged{is_in_use}); };
}

// Both values are posted as they are, without an event:: wrapper, unlike most reports here.
DownloadReports AppReports::downloads() const {
  return {
      .progressed = [sender = sender](LauncherProgress progress) { sender.post_event(progress); },
      .ended = [sender = sender](DownloadNotice notice) { sender.post_event(std::move(notice)); }};
}

NotificationReports AppReports::notifications() const {
  return {
      .bot_clicked =
          [sender = sender](std::string bot, std::string activation_token) {
            sender.post_event(event::OpenBot{std::move(bot), std::move(activation_token)});
          },
      .download_clicked =
          [sender = sender](std::string path, std::string activation_token) {
            sender.post_event(event::ShowDownload{std::move(path), std::move(activation_token)});
          }};
}

PermissionReports AppReports::permissions() const {
  return {.answered = [sender = sender](PermissionReply reply) {
    sender.post_event(std::move(reply));
  }};
}

UpdateReports AppReports::updates() const {
  return {.offer_changed =
              [sender = sender](UpdateStatus offer) {
                sender.post_event(event::UpdateChanged{std::move(offer)});
              },
          .quit_for_update = [sender = sender] { sender.post_event(event::QuitForUpdate{}); }};
}

// The id arrives by reference and is copied into the event, which must not depend on the caller's
// string.
MenuActivation AppReports::tray_menu() const {
  return [sender = sender](const std::string& id) { sender.post_event(event::MenuCommand{id}); };
}

std::function<void()> AppReports::tray_unavailable() const {
  return [sender = sender] { sender.post_event(event::TrayUnavailable{}); };
}

// The document and id pass through unchanged, so that the answer can be matched to the request
// that asked.
std::function<void(DocumentId, std::uint64_t, bool)> AppReports::start_at_login_answered() const {
  return [sender = sender](DocumentId document, std::uint64_t id, bool is_on) {
    sender.post_event(event::StartAtLoginAnswered{document, id, is_on});
  };
}

std::function<void()> AppReports::close_requested() const {
  return [sender = sender] { sender.post_event(event::CloseRequested{}); };
}

// The result of post_event is returned, so the caller learns whether the request was taken. An
// empty link only shows the window; any other link becomes an OpenUrl. The activation token goes
// along in both cases.
std::function<bool(HandOver)> AppReports::show_requested() const {
  return [sender = sender](HandOver hand_over) {
    if (hand_over.link.empty()) {
      return sender.post_event(event::ShowWindow{std::move(hand_over.activation_token)});
    }
    return sender.post_event(
        event::OpenUrl{std::move(hand_over.link), std::move(hand_over.activation_token)});
  };
}

}  // namespace tolvi
