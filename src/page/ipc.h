#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/notifications.h"
#include "tray/tray_state.h"

namespace tolvi {

namespace ipc {

struct Permission {
  std::uint64_t id = 0;
  bool operator==(const Permission&) const = default;
};
struct RequestPermission {
  std::uint64_t id = 0;
  bool operator==(const RequestPermission&) const = default;
};
/// The notification to show; the desktop subsystem reads it.
using Notify = PageNotification;
/// The assistant list with its switches; the tray subsystem reads it.
using AssistantReport = tolvi::AssistantReport;
struct Quit {
  bool operator==(const Quit&) const = default;
};
struct UpdateOfferRequest {
  std::uint64_t id = 0;
  bool operator==(const UpdateOfferRequest&) const = default;
};
struct Update {
  bool operator==(const Update&) const = default;
};
/// Asks whether tolvi starts at login; answered true or false.
struct StartAtLoginRequest {
  std::uint64_t id = 0;
  bool operator==(const StartAtLoginRequest&) const = default;
};
/// Turns the start at login on or off; answered with the state that results.
struct SetStartAtLogin {
  bool on = false;
  std::uint64_t id = 0;
  bool operator==(const SetStartAtLogin&) const = default;
};

}  // namespace ipc

/// A decoded page message.
using Ipc = std::variant<ipc::Permission, ipc::RequestPermission, ipc::Notify, ipc::AssistantReport,
                         ipc::Quit, ipc::UpdateOfferRequest, ipc::Update, ipc::StartAtLoginRequest,
                         ipc::SetStartAtLogin>;

/// Decodes one page message strictly; nullopt for anything that is not
/// exactly one well-formed message (the page then gets no answer).
std::optional<Ipc> decode_ipc(std::string_view text);

}  // namespace tolvi
