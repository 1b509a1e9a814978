/*
 * Replaces the global operator new and delete and pthread_mutex_lock with versions that count
 * calls on a marked thread and then pass them on to malloc, free and the real lock. A guard marks
 * the thread it is built on, and the outermost one takes the mark off and reports. Mark and counts
 * belong to the thread, so other threads go uncounted and the counters need no lock.
 */
#include "support/base/rt_guard.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

namespace {

// Per thread and plain: the counting must not itself allocate or lock.
thread_local bool tMarked = false;
thread_local kd::test::RtCounts tCounts;

void* Allocate(std::size_t size) {
  if (tMarked) ++tCounts.allocations;
  // malloc may return null for zero bytes, which would look like a failure, while operator new
  // must return a real pointer.
  if (size == 0) size = 1;
  void* memory = std::malloc(size);
  if (!memory) throw std::bad_alloc();
  return memory;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (tMarked) ++tCounts.allocations;
  const auto align = static_cast<std::size_t>(alignment);
  // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at 64
  // become 128.
  void* memory = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (!memory) throw std::bad_alloc();
  return memory;
}

void Free(void* memory) noexcept {
  // Deleting null releases nothing, so it is not counted.
  if (!memory) return;
  if (tMarked) ++tCounts.frees;
  std::free(memory);
}

using MutexLock = int (*)(pthread_mutex_t*);

// Resolved before main, while one thread runs: the next definition in the search order (the C library's, or
// a sanitizer's, which must keep seeing every lock).
MutexLock RealMutexLock() {
  // RTLD_NEXT skips the definition below; finding that one would make it call itself without end.
  static const MutexLock real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  return real;
}
[[maybe_unused]] const MutexLock kResolved = RealMutexLock();

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  if (tMarked) ++tCounts.locks;
  return RealMutexLock()(mutex);
}

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    // The nothrow forms report failure by null, so the exception must not leave them.
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void operator delete(void* memory) noexcept { Free(memory); }
void operator delete[](void* memory) noexcept { Free(memory); }
void operator delete(void* memory, std::size_t) noexcept { Free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { Free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { Free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { Free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { Free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Free(memory); }

namespace kd::test {

// A guard inside another finds the mark already set and is not the outer one, so its end leaves
// the mark on.
RtGuard::RtGuard() : outer_(!tMarked) {
  tCounts = {};
  tMarked = true;
}

RtGuard::~RtGuard() {
  if (!outer_) return;
  // The mark goes off before the report, because building the failure message itself allocates.
  tMarked = false;
  const RtCounts counts = tCounts;
  if (counts.allocations || counts.frees || counts.locks) {
    ADD_FAILURE() << "the audio thread allocated " << counts.allocations << " times, freed " << counts.frees
                  << " times and locked " << counts.locks << " times";
  }
}

RtCounts RtGuard::Counts() const { return tCounts; }

void RtGuard::Reset() { tCounts = {}; }

}  // namespace kd::test
