#include "page/drop_completion_webkit.h"

#include <optional>
#include <utility>

#include "base/stderr_posix.h"
#include "page/navigation.h"

namespace tolvi {
namespace {

/// The handler in the shell's world that hears of drops held for their
/// files.
constexpr const char* DROP_HANDLER = "tolviDrop";

}  // namespace

DropCompletion::DropCompletion(WebKitWebView* view, std::string server_address, ShellWorld world)
    : view_(view),
      server_address_(std::move(server_address)),
      world_(std::move(world)),
      drops_(GTK_WIDGET(view)) {
  listen_in_shell_world(
      connections_, world_.content, DROP_HANDLER,
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        if (const std::optional<WorldMessage> message = world_message(result)) {
          static_cast<DropCompletion*>(data)->dropped(message->id);
        }
      }),
      this);
}

void DropCompletion::dropped(std::uint64_t id) {
  DropSeen drop = drops_.take_drop();
  const char* uri = webkit_web_view_get_uri(view_);
  drop.is_on_server_document = uri != nullptr && is_within_server(server_address_, uri);
  if (const std::optional<std::string> refusal = web_page_drop_refusal(drop)) {
    write_error_line(*refusal);
  }
  // Answered even without files: the page's drop waits for it. The answer
  // belongs to the document that asked.
  reader_.read(id, files_to_hand_over(drop), world_.runner(world_.document()));
}

}  // namespace tolvi
