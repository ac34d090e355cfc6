#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi {

/// The well-known name of the desktop portal.
inline constexpr const char* PORTAL_BUS_NAME = "org.freedesktop.portal.Desktop";

/// The object path of the portal request that a caller with bus name
/// `unique_name` (":1.42") makes with `handle_token`: the portal's own rule,
/// so that the caller can listen for the answer before it asks.
std::string portal_request_path(std::string_view unique_name, std::string_view handle_token);

/// How a request to the portal's file dialog ended.
struct PortalReply {
  /// The OpenFile call itself failed (no portal, no FileChooser interface on
  /// it, an error or no reply): the portal showed no dialog.
  bool has_call_failed = false;
  /// The request's Response: 0 chosen, 1 cancelled by the user, 2 ended
  /// otherwise.
  std::uint32_t response = 2;
  /// The chosen files' URIs.
  std::vector<std::string> uris;
};

/// What the page's file request gets from a portal's reply.
enum class FileDialogStep {
  /// The files the user chose.
  SelectFiles,
  /// Nothing: the dialog was closed without a choice.
  Cancel,
  /// GTK's own dialog, since the portal showed none.
  OpenOwnDialog,
};

FileDialogStep file_dialog_step(const PortalReply& reply);

/// The title of the file dialog for one file or for several.
std::string file_chooser_title(bool is_multiple);

}  // namespace tolvi
