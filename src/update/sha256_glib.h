#pragma once

#include <glib.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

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

/// A SHA-256 digest computed on a thread of its own, one piece behind the
/// caller, so that hashing a download overlaps with receiving and writing
/// it. A piece handed to add() must stay unchanged until the next add() or
/// finish_hex() has returned, or this is destroyed. When no thread can be
/// started, each piece is hashed at once instead.
class Sha256Thread {
 public:
  Sha256Thread();
  ~Sha256Thread();
  Sha256Thread(const Sha256Thread&) = delete;
  Sha256Thread& operator=(const Sha256Thread&) = delete;

  /// Waits until the piece before is hashed, then hands `piece` over.
  void add(std::string_view piece);
  /// Waits until every piece is hashed; the digest as Sha256::finish_hex
  /// gives it. Call once.
  std::string finish_hex();

 private:
  enum State : int { Idle, Pending, Ending };
  void run();
  /// Waits until the thread has hashed the piece handed over.
  void wait_idle();

  Sha256 digest_;
  std::string_view piece_;
  std::atomic<int> state_{Idle};
  std::thread thread_;
};

}  // namespace tolvi
