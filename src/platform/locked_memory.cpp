#include "platform/locked_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace kd::platform {
namespace {

uint64_t FromRlimit(rlim_t value) {
  return value == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(value);
}
rlim_t ToRlimit(uint64_t value) { return value == UINT64_MAX ? RLIM_INFINITY : static_cast<rlim_t>(value); }

}  // namespace

size_t MemoryPageSize() noexcept {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

LockedRegion LockedRegion::Allocate(size_t bytes) noexcept {
  LockedRegion region;
  const size_t page = MemoryPageSize();
  if (bytes == 0 || bytes > SIZE_MAX - page) return region;
  const size_t size = (bytes + page - 1) / page * page;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return region;
  region.data_ = static_cast<std::byte*>(memory);
  region.size_ = size;
  return region;
}

LockedRegion::~LockedRegion() {
  if (data_) munmap(data_, size_);  // also unlocks
}

LockedRegion::LockedRegion(LockedRegion&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      locked_(std::exchange(other.locked_, false)) {}

LockedRegion& LockedRegion::operator=(LockedRegion&& other) noexcept {
  if (this != &other) {
    if (data_) munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    locked_ = std::exchange(other.locked_, false);
  }
  return *this;
}

// Straight to the kernel: the address sanitizer's wrappers pretend to lock and do nothing.
bool LockedRegion::Lock() noexcept {
  if (!data_) return false;
  if (!locked_) locked_ = syscall(SYS_mlock, data_, size_) == 0;
  return locked_;
}

void LockedRegion::Unlock() noexcept {
  if (locked_) syscall(SYS_munlock, data_, size_);
  locked_ = false;
}

MemoryLockLimit QueryMemoryLockLimit() noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0) return {};
  return {FromRlimit(limit.rlim_cur), FromRlimit(limit.rlim_max)};
}

MemoryLockLimit RaiseMemoryLockLimit(uint64_t bytes) noexcept {
  const MemoryLockLimit now = QueryMemoryLockLimit();
  if (now.current >= bytes) return now;
  rlimit wanted{ToRlimit(bytes), ToRlimit(now.maximum >= bytes ? now.maximum : bytes)};
  // A privileged process may lift the maximum too; anyone may go up to it.
  if (setrlimit(RLIMIT_MEMLOCK, &wanted) != 0) {
    wanted = {ToRlimit(now.maximum), ToRlimit(now.maximum)};
    setrlimit(RLIMIT_MEMLOCK, &wanted);
  }
  return QueryMemoryLockLimit();
}

void MapLargeBlocksApart(size_t bytes) noexcept { mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes)); }

void AdviseLargePages(void* region, size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  madvise(region, bytes, MADV_HUGEPAGE);
#else
  (void)region;
  (void)bytes;
#endif
}

}  // namespace kd::platform
