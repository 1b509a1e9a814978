#include "base/hot_heap.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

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

// Room for objects is handed out in whole cache lines; freed room is kept by its number of lines. Each chunk
// notes the number of lines of every room that it has handed out, at the room's first line.
class Heap {
 public:
  void* Take(std::size_t lines) {
    const std::lock_guard lock(mutex_);
    std::byte* room = nullptr;
    if (FreeRoom*& head = free_[lines - 1]) {
      room = reinterpret_cast<std::byte*>(head);
      head = head->next;
    } else {
      const std::size_t bytes = lines * kLine;
      if (!next_ || static_cast<std::size_t>(end_ - next_) < bytes) NewChunk();
      room = next_;
      next_ += bytes;
    }
    *SizeOf(*ChunkOf(room), room) = static_cast<uint8_t>(lines);
    return room;
  }

  // False when the memory is not the heap's.
  bool Give(void* memory) noexcept {
    const std::lock_guard lock(mutex_);
    Chunk* chunk = ChunkOf(memory);
    if (!chunk) return false;
    uint8_t* const lines = SizeOf(*chunk, memory);
    auto* room = static_cast<FreeRoom*>(memory);
    room->next = free_[*lines - 1];
    free_[*lines - 1] = room;
    *lines = 0;
    return true;
  }

 private:
  static constexpr std::size_t kLinesAChunk = HotHeap::kChunk / kLine;

  struct FreeRoom {
    FreeRoom* next;
  };
  struct Chunk {
    std::byte* base;
    std::unique_ptr<uint8_t[]> lines;  // a room's size, at its first line
  };

  // Chunks are aligned to their size.
  Chunk* ChunkOf(const void* memory) noexcept {
    const auto base = reinterpret_cast<std::uintptr_t>(memory) & ~(std::uintptr_t{HotHeap::kChunk} - 1);
    for (Chunk& chunk : chunks_) {
      if (reinterpret_cast<std::uintptr_t>(chunk.base) == base) return &chunk;
    }
    return nullptr;
  }
  static uint8_t* SizeOf(Chunk& chunk, const void* room) noexcept {
    return &chunk.lines[static_cast<std::size_t>(static_cast<const std::byte*>(room) - chunk.base) / kLine];
  }

  // The rest of the last chunk, too small for this object, is left unused.
  void NewChunk() {
    void* memory = std::aligned_alloc(HotHeap::kChunk, HotHeap::kChunk);
    if (!memory) throw std::bad_alloc();
    platform::AdviseLargePages(memory, HotHeap::kChunk);
    chunks_.push_back({static_cast<std::byte*>(memory), std::make_unique<uint8_t[]>(kLinesAChunk)});
    next_ = chunks_.back().base;
    end_ = next_ + HotHeap::kChunk;
  }

  std::mutex mutex_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::vector<Chunk> chunks_;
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

void HotHeap::Free(void* memory, std::size_t alignment) noexcept {
  if (!memory || (!kSanitized && TheHeap().Give(memory))) return;
  if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    ::operator delete(memory, std::align_val_t{alignment});
  } else {
    ::operator delete(memory);
  }
}

}  // namespace kd
