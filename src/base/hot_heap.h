// The objects that every block reads of every module (the module objects, their control ports and the ports'
// envelopes) are taken from a heap of their own, so that those of neighbouring modules lie together, a few
// pages apart, and not spread among their names, audio ports and panels across the whole heap. A large patch
// then touches far fewer pages a block. Any thread but the audio thread; takes a lock.
//
// Memory comes in large aligned chunks that stay with the process, each with the sizes of its rooms; a freed
// object's room serves the next one of its size. Objects of more than `kLargest` bytes, or aligned beyond a cache line, go to the common heap,
// as does everything in sanitized builds, whose checks must see every object.
#pragma once

#include <cstddef>
#include <new>

namespace kd {

class HotHeap {
 public:
  static constexpr std::size_t kLargest = 4096;
  static constexpr std::size_t kChunk = std::size_t{2} << 20;

  static void* Allocate(std::size_t size, std::size_t alignment);
  // The heap knows the size of its own rooms; `alignment` is the one the object was allocated with.
  static void Free(void* memory, std::size_t alignment) noexcept;
  // Whether an object of this size and alignment is taken from the hot heap.
  static bool Takes(std::size_t size, std::size_t alignment) noexcept;
};

// A base that gives a class and every class derived from it the hot heap's new and delete. The deletes take
// no size: g++ gives the room of an over-aligned object whose constructor threw to an unsized delete only.
struct HotHeapObject {
  static void* operator new(std::size_t size) {
    return HotHeap::Allocate(size, __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  }
  static void* operator new(std::size_t size, std::align_val_t alignment) {
    return HotHeap::Allocate(size, static_cast<std::size_t>(alignment));
  }
  static void operator delete(void* memory) noexcept { HotHeap::Free(memory, __STDCPP_DEFAULT_NEW_ALIGNMENT__); }
  static void operator delete(void* memory, std::align_val_t alignment) noexcept {
    HotHeap::Free(memory, static_cast<std::size_t>(alignment));
  }
};

}  // namespace kd
