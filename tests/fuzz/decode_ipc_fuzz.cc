// libFuzzer target for the page-message decoder. Besides staying within
// memory and undefined-behaviour bounds, a decoded message must keep its
// meaning when whitespace follows and stop decoding when other text does.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "page/ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<tolvi::Ipc> decoded = tolvi::decode_ipc(text);
  if (!decoded) return 0;
  if (tolvi::decode_ipc(text + " \n") != decoded) std::abort();
  if (tolvi::decode_ipc(text + "x").has_value()) std::abort();
  return 0;
}
