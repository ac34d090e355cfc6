#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <string_view>

namespace tolvi {

/// A SHA-256 digest computed piece by piece, with GLib's checksum.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  /// The digest of everything fed so far as 64 lower-case hexadecimal digits;
  /// empty if the digest could not be computed. Call once.
  std::string finish_hex();

 private:
  struct Free {
    void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
  };
  std::unique_ptr<GChecksum, Free> checksum_;
};

}  // namespace tolvi
