#pragma once

#include <string_view>

namespace tolvi::assets {

/// The bridge script template, with its "__PLATFORM__" and "__VERSION__"
/// placeholders.
extern const std::string_view BRIDGE_TEMPLATE;
/// The page-world definition of window.ipc.
extern const std::string_view IPC_PAGE_SCRIPT;
/// The forwarder that runs in the shell's own script world.
extern const std::string_view IPC_WORLD_SCRIPT;

}  // namespace tolvi::assets
