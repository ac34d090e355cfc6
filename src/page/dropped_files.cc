#include "page/dropped_files.h"

#include "base/json_string.h"

namespace tolvi {

std::vector<std::string> files_to_hand_over(const DropSeen& drop) {
  if (!drop.is_from_other_program || !drop.is_on_server_document) return {};
  return drop.paths;
}

DroppedSize check_dropped_files(const std::vector<std::uint64_t>& sizes) {
  std::uint64_t total = 0;
  for (const std::uint64_t size : sizes) {
    // Compared before adding, so that no sum can wrap.
    if (size > MAX_DROPPED_BYTES - total) return DroppedSize::TooLarge;
    total += size;
  }
  return DroppedSize::Fits;
}

std::string dropped_files_refusal(const std::vector<std::uint64_t>& sizes) {
  constexpr std::uint64_t MIB = 1024 * 1024;
  std::uint64_t total = 0;
  for (const std::uint64_t size : sizes)
    total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
  return "Dropped files of " + std::to_string(total / MIB + (total % MIB != 0 ? 1 : 0)) +
         " MiB not passed to the page: the limit is " + std::to_string(MAX_DROPPED_BYTES / MIB) +
         " MiB";
}

std::string dropped_files_script(std::uint64_t id, const std::vector<DroppedFile>& files) {
  std::string script = "window.tolviDroppedFiles(" + std::to_string(id) + ",[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) script += ",";
    script += "{\"name\":" + json_string(files[i].name) +
              ",\"type\":" + json_string(files[i].mime_type) +
              ",\"data\":" + json_string(files[i].base64) + "}";
  }
  return script + "]);";
}

}  // namespace tolvi
