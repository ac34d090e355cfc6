#pragma once

#include <functional>
#include <string>

#include "loop/event_loop.h"
#include "page/script_delivery.h"

namespace tolvi {

/// Where the web view reports, on the main thread.
struct PageReports {
  /// One text exactly as the top document of the server posted it through
  /// window.ipc, with the number of that document.
  std::function<void(std::string text, DocumentId document)> message_posted;
  /// A document of the server has finished loading (the bridge is there and
  /// the page's own scripts have run); every load, reloads too.
  std::function<void()> document_loaded{};
  /// The view started loading a top-level document.
  std::function<void()> load_started{};
  /// WebKit let a navigation to `uri` go, at `at`, that the user's click or
  /// key press started (its navigation action carries the user's gesture):
  /// what it leads to may be the user's own download, however long its
  /// server takes. Called at once, before the navigation goes on.
  std::function<void(std::string uri, Clock::time_point at)> user_navigated{};
};

}  // namespace tolvi
