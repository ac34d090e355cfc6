#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/glib_ptr.h"
#include "page/script_delivery.h"

namespace tolvi {

/// The script world of the shell's own scripts (the forwarder of window.ipc
/// and the features' helpers); the page cannot see it.
inline constexpr const char* SHELL_WORLD = "tolvi-ipc";

/// Runs a script in the shell's world of one document; see
/// WebView::world_runner.
using WorldRunner = std::function<void(const std::string&)>;

/// What a page feature is given of the web view to talk with the shell's
/// world: where it registers its message handlers, which document is shown,
/// and how it answers that document. Main thread only; it is valid for as
/// long as the web view that gave it.
struct ShellWorld {
  WebKitUserContentManager* content = nullptr;
  /// The document shown now; a message a handler receives comes from it.
  std::function<DocumentId()> document;
  /// Runs scripts in the shell's world of that document, while it is shown.
  std::function<WorldRunner(DocumentId)> runner;
};

/// Connects `callback` (with `data`) to the messages the shell's world posts
/// to handler `name`, through `connections`, then registers the handler:
/// the signal first, since a message may come as soon as the handler
/// exists. The world's scripts look their handlers up as each document
/// starts, so this is done before the view loads anything.
void listen_in_shell_world(SignalConnections& connections, WebKitUserContentManager* content,
                           const char* name, GCallback callback, gpointer data);

/// A message the shell's world posted about one of its pastes or drops: an
/// object and the number it gives that paste or drop.
struct WorldMessage {
  JSCValue* value = nullptr;
  std::uint64_t id = 0;
};

/// The message in `result`, if it is one (an object with a whole "id" of 1
/// or more).
std::optional<WorldMessage> world_message(WebKitJavascriptResult* result);

}  // namespace tolvi
