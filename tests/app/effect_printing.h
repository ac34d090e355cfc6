/*
 * Writes each effect as a short phrase for gtest's failure messages. gtest finds a PrintTo
 * overload through the namespace of the value's type, so the overloads stand in namespace effect
 * and not beside menu_text. Two helpers serve several of them: menu_text writes out a tray menu,
 * and token_text adds an activation token where there is one. An effect without an overload here
 * would be printed in gtest's own fallback form.
 */
#pragma once

// How gtest prints the handler's effects, so that a failed comparison of
// Effects values reads as what the program would do.

#include <ostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "page/page_calls.h"

namespace tolvi {

/// The menu's ids in order, "-" for a separator and [x] or [ ] after a
/// check item.
inline std::string menu_text(const std::vector<MenuItem>& menu) {
  // A plain item a, a separator and a ticked check item b give "a,-,b[x]".
  std::string out;
  for (const MenuItem& item : menu) {
    if (!out.empty()) out += ",";
    out += item.kind == MenuItem::Kind::Separator ? "-" : item.id;
    if (item.kind == MenuItem::Kind::Check) out += item.is_checked ? "[x]" : "[ ]";
  }
  return out;
}

namespace effect {

// An empty token adds nothing, so a window shown without one reads "show", and with the token abc
// "show with abc".
inline std::string token_text(const std::string& activation_token) {
  return activation_token.empty() ? "" : " with " + activation_token;
}

inline void PrintTo(const ShowWindow& e, std::ostream* os) {
  *os << "show" << token_text(e.activation_token);
}
inline void PrintTo(const HideWindow&, std::ostream* os) { *os << "hide"; }
// Prints the script built from the event, so a difference in the name or the detail shows up in
// the text.
inline void PrintTo(const RaisePageEvent& e, std::ostream* os) {
  *os << "page " << event_script(e.name, e.json_detail);
}
// The document is printed beside the script, which tells apart two replies that differ only in the
// document they go to.
inline void PrintTo(const ReplyToPage& e, std::ostream* os) {
  *os << "page " << reply_script(e.id, e.json_value) << " in " << e.document;
}
inline void PrintTo(const ShowTray& e, std::ostream* os) {
  *os << "create tray " << menu_text(e.menu) << " label " << e.label;
}
inline void PrintTo(const SetTrayMenu& e, std::ostream* os) {
  *os << "tray menu " << menu_text(e.menu);
}
inline void PrintTo(const SetTrayLabel& e, std::ostream* os) { *os << "tray label " << e.label; }
inline void PrintTo(const RemoveTray&, std::ostream* os) { *os << "tray removed"; }
inline void PrintTo(const PublishBadge& e, std::ostream* os) { *os << "badge " << e.count; }
inline void PrintTo(const StartUpdateChecker&, std::ostream* os) { *os << "checker"; }
inline void PrintTo(const CheckPermission& e, std::ostream* os) {
  // A request for new documents is printed without its id and document, so two such requests that
  // differ only there read the same.
  if (e.request.is_for_new_documents) {
    *os << "permission for new documents";
  } else {
    *os << "permission " << e.request.id << " in " << e.request.document;
  }
}
// The bars keep empty fields visible: title Hi, no body and bot b2 give "notify Hi||b2".
inline void PrintTo(const ShowNotification& e, std::ostream* os) {
  *os << "notify " << e.note.title << "|" << e.note.body << "|" << e.note.bot;
}
// The failure text has its place even when it is empty, so a saved file's line can end in
// "|saved|". The note about space is added only when it applies.
inline void PrintTo(const ShowDownloadNotice& e, std::ostream* os) {
  *os << "download notification " << e.notice.name << "|" << e.notice.path << "|"
      << (e.notice.is_saved ? "saved" : "failed") << "|" << e.notice.failure
      << (e.notice.is_short_of_space ? "|short of space" : "");
}
// The fraction is printed for a hidden bar too, since two hidden states may still differ in it.
inline void PrintTo(const ShowLauncherProgress& e, std::ostream* os) {
  *os << "progress " << e.progress.fraction << (e.progress.is_visible ? " shown" : " hidden");
}
inline void PrintTo(const ShowInFileManager& e, std::ostream* os) {
  *os << "file manager " << e.path << token_text(e.activation_token);
}
inline void PrintTo(const StartInstaller& e, std::ostream* os) {
  *os << "installer " << e.offer.version << " " << phase_text(e.offer.phase);
}
inline void PrintTo(const OpenDownloadPage&, std::ostream* os) { *os << "download page"; }
inline void PrintTo(const SetTrayTooltip& e, std::ostream* os) { *os << "tray tooltip " << e.text; }
inline void PrintTo(const CheckStartAtLogin& e, std::ostream* os) {
  *os << "start at login? " << e.id << " in " << e.document;
}
inline void PrintTo(const SetStartAtLogin& e, std::ostream* os) {
  *os << "start at login " << (e.on ? "on " : "off ") << e.id << " in " << e.document;
}
inline void PrintTo(const PrepareAnswers& e, std::ostream* os) {
  *os << "prepare " << e.answers_json;
}

}  // namespace effect
}  // namespace tolvi
