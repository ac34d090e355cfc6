/*
 * Turns an update offer into the JSON the page reads, with the phase given by its name.
 */
#include "update/update_status.h"

#include "base/json_string.h"

namespace tolvi {

std::string_view phase_text(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::Available:
      return "available";
    case UpdatePhase::Installing:
      return "installing";
    case UpdatePhase::Failed:
      return "failed";
  }
  // Reached only by a value outside the enumeration.
  return "failed";
}

std::string update_json(const UpdateStatus& status) {
  std::string out = "{\"version\":";
  // json_string brings the quotes, so the literals around it have none.
  out += json_string(status.version);
  out += ",\"install\":";
  out += status.can_install ? "true" : "false";
  out += ",\"state\":";
  out += json_string(phase_text(status.phase));
  out += '}';
  return out;
}

}  // namespace tolvi
