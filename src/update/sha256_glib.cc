#include "update/sha256_glib.h"

#include <array>
#include <limits>
#include <system_error>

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

namespace {

/// How often a waiting side looks again before it sleeps (some tens of
/// microseconds): a piece is hashed in about that time, and putting a thread
/// to sleep and waking it costs as much again, twice per piece.
constexpr int SPINS = 100000;

/// Spins until `state` is no longer `value`; false when it still is.
bool spin_until_not(const std::atomic<int>& state, int value) {
  for (int i = 0; i < SPINS; ++i) {
    if (state.load(std::memory_order_acquire) != value) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return false;
}

}  // namespace

Sha256Thread::Sha256Thread() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // Hashed on the caller's thread instead.
  }
}

Sha256Thread::~Sha256Thread() {
  if (!thread_.joinable()) return;
  wait_idle();
  state_.store(Ending, std::memory_order_release);
  state_.notify_one();
  thread_.join();
}

void Sha256Thread::wait_idle() {
  if (spin_until_not(state_, Pending)) return;
  while (state_.load(std::memory_order_acquire) == Pending) state_.wait(Pending);
}

void Sha256Thread::add(std::string_view piece) {
  if (!thread_.joinable()) {
    digest_.update(piece);
    return;
  }
  wait_idle();
  piece_ = piece;
  state_.store(Pending, std::memory_order_release);
  state_.notify_one();
}

std::string Sha256Thread::finish_hex() {
  if (thread_.joinable()) wait_idle();
  return digest_.finish_hex();
}

void Sha256Thread::run() {
  for (;;) {
    if (!spin_until_not(state_, Idle)) {
      while (state_.load(std::memory_order_acquire) == Idle) state_.wait(Idle);
    }
    if (state_.load(std::memory_order_acquire) == Ending) return;
    digest_.update(piece_);
    state_.store(Idle, std::memory_order_release);
    state_.notify_one();
  }
}

}  // namespace tolvi
