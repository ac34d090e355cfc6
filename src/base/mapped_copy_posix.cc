#include "base/mapped_copy_posix.h"

#include <sys/mman.h>

#include <cstring>
#include <utility>

namespace tolvi {
namespace {

constexpr std::size_t LARGE_PAGE = 2 * 1024 * 1024;

}  // namespace

std::optional<MappedCopy> MappedCopy::of(std::string_view bytes) {
  // Whole large pages, and at least one byte, so that an empty copy is one too.
  const std::size_t mapped = (bytes.size() + 1 + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
  void* address = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) return std::nullopt;
  // A hint: without large pages the copy is slower, not wrong.
  madvise(address, mapped, MADV_HUGEPAGE);
  if (!bytes.empty()) std::memcpy(address, bytes.data(), bytes.size());
  return MappedCopy(address, mapped, bytes.size());
}

MappedCopy::~MappedCopy() {
  if (address_ != nullptr) munmap(address_, mapped_);
}

MappedCopy::MappedCopy(MappedCopy&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      size_(std::exchange(other.size_, 0)) {}

MappedCopy& MappedCopy::operator=(MappedCopy&& other) noexcept {
  std::swap(address_, other.address_);
  std::swap(mapped_, other.mapped_);
  std::swap(size_, other.size_);
  return *this;
}

}  // namespace tolvi
