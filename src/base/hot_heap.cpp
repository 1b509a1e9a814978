#include "base/hot_heap.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/locked_memory.h"

namespace kd {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::size_t kLine = 64;

// Room for objects is handed out in whole cache lines; freed room is kept by its number of lines.
class Heap {
 public:
  void* Take(std::size_t lines) {
    const std::lock_guard lock(mutex_);
    if (FreeRoom*& head = free_[lines - 1]) {
      FreeRoom* room = head;
      head = room->next;
      return room;
    }
    const std::size_t bytes = lines * kLine;
    if (!next_ || static_cast<std::size_t>(end_ - next_) < bytes) NewChunk();
    void* room = next_;
    next_ += bytes;
    return room;
  }

  void Give(void* memory, std::size_t lines) noexcept {
    const std::lock_guard lock(mutex_);
    auto* room = static_cast<FreeRoom*>(memory);
    room->next = free_[lines - 1];
    free_[lines - 1] = room;
  }

 private:
  struct FreeRoom {
    FreeRoom* next;
  };

  // The rest of the last chunk, too small for this object, is left unused.
  void NewChunk() {
    void* chunk = std::aligned_alloc(HotHeap::kChunk, HotHeap::kChunk);
    if (!chunk) throw std::bad_alloc();
    platform::AdviseLargePages(chunk, HotHeap::kChunk);
    next_ = static_cast<std::byte*>(chunk);
    end_ = next_ + HotHeap::kChunk;
  }

  std::mutex mutex_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::array<FreeRoom*, HotHeap::kLargest / kLine> free_{};
};

// Never destroyed: objects may be freed by static destructors after every other static is gone.
Heap& TheHeap() {
  static Heap* const heap = new Heap;
  return *heap;
}

std::size_t Lines(std::size_t size) { return size == 0 ? 1 : (size + kLine - 1) / kLine; }

}  // namespace

bool HotHeap::Takes(std::size_t size, std::size_t alignment) noexcept {
  return !kSanitized && size <= kLargest && alignment <= kLine;
}

void* HotHeap::Allocate(std::size_t size, std::size_t alignment) {
  if (!Takes(size, alignment)) {
    return alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? ::operator new(size, std::align_val_t{alignment})
                                                        : ::operator new(size);
  }
  return TheHeap().Take(Lines(size));
}

void HotHeap::Free(void* memory, std::size_t size, std::size_t alignment) noexcept {
  if (!memory) return;
  if (!Takes(size, alignment)) {
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      ::operator delete(memory, size, std::align_val_t{alignment});
    } else {
      ::operator delete(memory, size);
    }
    return;
  }
  TheHeap().Give(memory, Lines(size));
}

}  // namespace kd
