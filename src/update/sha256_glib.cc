#include "update/sha256_glib.h"

#include <array>
#include <limits>

#include "base/text.h"

namespace tolvi {

Sha256::Sha256() : checksum_(g_checksum_new(G_CHECKSUM_SHA256)) {}

void Sha256::update(std::string_view bytes) {
  if (!checksum_) return;
  // g_checksum_update takes a signed length; feed larger pieces in parts.
  constexpr std::size_t MAX_PIECE = std::numeric_limits<gssize>::max();
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, MAX_PIECE);
    g_checksum_update(checksum_.get(), reinterpret_cast<const guchar*>(piece.data()),
                      static_cast<gssize>(piece.size()));
    bytes.remove_prefix(piece.size());
  }
}

std::string Sha256::finish_hex() {
  if (!checksum_) return {};
  std::array<guint8, 32> digest{};
  gsize size = digest.size();
  g_checksum_get_digest(checksum_.get(), digest.data(), &size);
  checksum_.reset();
  if (size != digest.size()) return {};
  return hex_lower(std::span<const unsigned char>(digest.data(), size));
}

}  // namespace tolvi
