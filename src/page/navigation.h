#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvi {

/// True when `url` is the server address itself or lies under it (the next
/// character is "/", "?" or "#").
bool is_within_server(std::string_view server_address, std::string_view url);

/// What the web view does with a navigation or a request for a new window.
struct NavigationDecision {
  bool allow = false;
  /// An address to hand to the desktop's default application first.
  std::optional<std::string> open_external;

  bool operator==(const NavigationDecision&) const = default;
};

/// Navigations inside the server (and about: pages, data: and the like) stay
/// in the view; web and mail addresses elsewhere go to the desktop.
NavigationDecision navigation_allowed(std::string_view server_address, std::string_view url);

/// The shell never opens a second window; a web or mail address goes to the
/// desktop instead, any other address nowhere.
NavigationDecision new_window_requested(std::string_view url);

}  // namespace tolvi
