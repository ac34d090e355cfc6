#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tolvi {

/// A private copy of some bytes in memory of its own, unmapped when this
/// goes. Copying megabytes into fresh heap memory costs a page fault per
/// page, which on virtual machines holds the copying thread for many
/// milliseconds; memory mapped in large pages takes a few faults instead.
/// For copies the main thread must make at once (data lent to a callback).
class MappedCopy {
 public:
  /// A copy of `bytes`; nothing when the memory cannot be had.
  static std::optional<MappedCopy> of(std::string_view bytes);
  ~MappedCopy();
  MappedCopy(MappedCopy&& other) noexcept;
  MappedCopy& operator=(MappedCopy&& other) noexcept;
  MappedCopy(const MappedCopy&) = delete;
  MappedCopy& operator=(const MappedCopy&) = delete;

  std::string_view bytes() const { return {static_cast<const char*>(address_), size_}; }

 private:
  MappedCopy(void* address, std::size_t mapped, std::size_t size)
      : address_(address), mapped_(mapped), size_(size) {}

  void* address_ = nullptr;
  std::size_t mapped_ = 0;
  std::size_t size_ = 0;
};

}  // namespace tolvi
