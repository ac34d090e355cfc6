#include "update/sha256_thread.h"

#include <system_error>

namespace tolvi {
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
