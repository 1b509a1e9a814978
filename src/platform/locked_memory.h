// Memory that can be kept in RAM: page-aligned regions taken straight from the system, which a caller may
// lock so that the audio thread never waits for a page to come back from disk. The amount a process may
// lock is bounded by RLIMIT_MEMLOCK, which can be queried and raised as far as the system allows. Any
// thread but the audio thread: mapping and locking enter the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kd::platform {

size_t MemoryPageSize() noexcept;

class LockedRegion {
 public:
  LockedRegion() = default;
  // Rounded up to whole pages, zero-filled. Empty when the system has no memory to give.
  static LockedRegion Allocate(size_t bytes) noexcept;
  ~LockedRegion();
  LockedRegion(LockedRegion&& other) noexcept;
  LockedRegion& operator=(LockedRegion&& other) noexcept;

  explicit operator bool() const noexcept { return data_ != nullptr; }
  std::byte* data() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  std::span<std::byte> bytes() const noexcept { return {data_, size_}; }

  // Keeps the whole region in RAM; false when the system refuses (usually the limit).
  bool Lock() noexcept;
  void Unlock() noexcept;
  size_t LockedBytes() const noexcept { return locked_ ? size_ : 0; }

 private:
  std::byte* data_ = nullptr;
  size_t size_ = 0;
  bool locked_ = false;
};

struct MemoryLockLimit {
  uint64_t current = 0;  // what may be locked now, in bytes
  uint64_t maximum = 0;  // how far the process may raise it; UINT64_MAX for no limit
};
MemoryLockLimit QueryMemoryLockLimit() noexcept;

// Raises the current limit to at least bytes, as far as the maximum allows (privileged processes further).
// Returns the limit now in force; it is never lowered.
MemoryLockLimit RaiseMemoryLockLimit(uint64_t bytes) noexcept;

// Blocks of at least `bytes` get pages of their own, which go back to the system when the block is freed.
// Without it the threshold follows the largest block freed so far, and blocks of megabytes that come and go
// are carved out of the heap, where what is allocated meanwhile keeps them from going back.
void MapLargeBlocksApart(size_t bytes) noexcept;

// Asks the system to back a region (aligned to, and a multiple of, 2 MiB) with large pages where it can,
// so that reading across it takes few address translations. Only advice: nothing changes where it can't.
void AdviseLargePages(void* region, size_t bytes) noexcept;

}  // namespace kd::platform
