#include "page/paste_completion_webkit.h"

#include <optional>
#include <utility>

#include "page/pasted_image_gtk.h"

namespace tolvi {
namespace {

/// The handler in the shell's world that hears of the user's pastes.
constexpr const char* PASTE_HANDLER = "tolviPaste";

}  // namespace

PasteCompletion::PasteCompletion(ShellWorld world) : world_(std::move(world)) {
  listen_in_shell_world(
      connections_, world_.content, PASTE_HANDLER,
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        const std::optional<WorldMessage> message = world_message(result);
        if (!message) return;
        const ShellWorld& shell = static_cast<PasteCompletion*>(data)->world_;
        // Numbers start again in every document: the answer goes to this
        // one, or nowhere.
        complete_paste(message->id, shell.runner(shell.document()));
      }),
      this);
}

}  // namespace tolvi
