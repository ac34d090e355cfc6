#pragma once

// What a fatal end removes that the process would otherwise leave behind.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace tolvi {

/// Undo steps kept for a fatal end. Thread-safe: steps are added and removed
/// on the main thread while a fatal error may come on any other.
class CleanupList {
 public:
  /// Keeps `undo` until remove(id) with the id returned.
  std::uint64_t add(std::function<void()> undo);
  void remove(std::uint64_t id);
  /// Runs every step kept, in the order they were added, the first time it
  /// is called; later calls and later steps do nothing.
  void run_once();

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::function<void()>> steps_;
  std::uint64_t next_id_ = 1;
  bool has_run_ = false;
};

/// The process's list, run by run_fatal_cleanups(). Never destroyed, so that
/// a fatal error on another thread can still use it while main() returns.
CleanupList& fatal_cleanups();

/// Runs the process's undo steps, once: on the way to a fatal end, from any
/// thread.
void run_fatal_cleanups();

/// Something on disk that this process made and removes itself when it ends
/// normally (the single-instance socket, the tray's pictures), removed by
/// `undo` instead when a fatal error ends the process while this lives.
/// `undo` may run on any thread while the others go on: it removes files
/// and does nothing else.
class FatalCleanup {
 public:
  FatalCleanup() = default;
  explicit FatalCleanup(std::function<void()> undo) : id_(fatal_cleanups().add(std::move(undo))) {}
  ~FatalCleanup() {
    if (id_ != 0) fatal_cleanups().remove(id_);
  }
  FatalCleanup(FatalCleanup&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  FatalCleanup& operator=(FatalCleanup&& other) noexcept {
    FatalCleanup taken(std::move(other));
    std::swap(id_, taken.id_);
    return *this;
  }
  FatalCleanup(const FatalCleanup&) = delete;
  FatalCleanup& operator=(const FatalCleanup&) = delete;

 private:
  std::uint64_t id_ = 0;
};

}  // namespace tolvi
