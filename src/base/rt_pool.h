// Fixed pools for the real-time path: control events and clock records are taken from and given back to a
// pool whose room was reserved at construction, so no thread allocates or frees while blocks run. Any thread
// may take or give back a node, without locking or waiting; an empty pool answers null. The room of nodes
// never taken is not written, so a large pool costs resident memory only for the most nodes ever held at
// once.
//
// FreeLater carries objects that the audio thread no longer needs to a thread that may free them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "base/rt_queue.h"

namespace kd::rt {

template <typename T>
class NodePool {
 public:
  explicit NodePool(uint32_t capacity)
      : capacity_(capacity),
        storage_(std::make_unique_for_overwrite<Storage[]>(capacity)),
        next_(std::make_unique_for_overwrite<uint32_t[]>(capacity)) {
    head_.store(Pack(kEnd, 0));
  }
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  // Every node must have been given back.
  ~NodePool() = default;

  // A node built from the arguments, or null when the pool is empty.
  template <typename... Args>
  T* New(Args&&... args) noexcept {
    static_assert(std::is_nothrow_constructible_v<T, Args...>);
    const uint32_t index = Pop();
    if (index == kEnd) return nullptr;
    return ::new (&storage_[index]) T(std::forward<Args>(args)...);
  }

  // Gives a node of this pool back. Null is ignored.
  void Delete(T* node) noexcept {
    static_assert(std::is_nothrow_destructible_v<T>);
    if (!node) return;
    node->~T();
    Push(static_cast<uint32_t>(reinterpret_cast<Storage*>(node) - storage_.get()));
  }

  bool Owns(const T* node) const noexcept {
    const auto* slot = reinterpret_cast<const Storage*>(node);
    return slot >= storage_.get() && slot < storage_.get() + capacity_;
  }
  uint32_t capacity() const noexcept { return capacity_; }

  // A node that goes back to its pool when its owner lets it go.
  struct Returner {
    NodePool* pool;
    void operator()(T* node) const noexcept { pool->Delete(node); }
  };
  using Owned = std::unique_ptr<T, Returner>;
  template <typename... Args>
  Owned Make(Args&&... args) noexcept {
    return Owned(New(std::forward<Args>(args)...), Returner{this});
  }

 private:
  struct alignas(T) Storage {
    std::byte bytes[sizeof(T)];
  };
  static constexpr uint32_t kEnd = UINT32_MAX;

  // The head of the free list carries a count of its changes beside the index, so that a node taken and given
  // back between another thread's read and its exchange cannot be mistaken for an unchanged head.
  static uint64_t Pack(uint32_t index, uint32_t tag) { return uint64_t{tag} << 32 | index; }
  static uint32_t IndexOf(uint64_t head) { return static_cast<uint32_t>(head); }
  static uint32_t TagOf(uint64_t head) { return static_cast<uint32_t>(head >> 32); }

  // Nodes given back first, while they are warm; then one never taken.
  uint32_t Pop() noexcept {
    uint64_t head = head_.load(std::memory_order_acquire);
    for (;;) {
      const uint32_t index = IndexOf(head);
      if (index == kEnd) return PopFresh();
      const uint32_t next = Next(index).load(std::memory_order_relaxed);
      if (head_.compare_exchange_weak(head, Pack(next, TagOf(head) + 1), std::memory_order_acquire,
                                      std::memory_order_acquire)) {
        return index;
      }
    }
  }

  uint32_t PopFresh() noexcept {
    uint32_t fresh = fresh_.load(std::memory_order_relaxed);
    while (fresh < capacity_) {
      if (fresh_.compare_exchange_weak(fresh, fresh + 1, std::memory_order_relaxed)) return fresh;
    }
    return kEnd;
  }

  void Push(uint32_t index) noexcept {
    uint64_t head = head_.load(std::memory_order_relaxed);
    for (;;) {
      Next(index).store(IndexOf(head), std::memory_order_relaxed);
      if (head_.compare_exchange_weak(head, Pack(index, TagOf(head) + 1), std::memory_order_release,
                                      std::memory_order_relaxed)) {
        return;
      }
    }
  }

  // A node's link is written when the node is given back, before the head names it, and read by a taker
  // that may race another taker's give-back of the same node.
  std::atomic_ref<uint32_t> Next(uint32_t index) const noexcept {
    return std::atomic_ref<uint32_t>(next_[index]);
  }

  const uint32_t capacity_;
  std::unique_ptr<Storage[]> storage_;
  std::unique_ptr<uint32_t[]> next_;
  alignas(kCacheLine) std::atomic<uint64_t> head_;
  std::atomic<uint32_t> fresh_{0};  // the first node never taken
};

// Objects handed over by real-time threads and destroyed by the thread that collects them (the GUI thread,
// between blocks). A full queue refuses the object and leaves it with its owner, to try again next block.
template <size_t Capacity>
class FreeLater {
 public:
  FreeLater() = default;
  FreeLater(const FreeLater&) = delete;
  FreeLater& operator=(const FreeLater&) = delete;
  ~FreeLater() { Collect(); }

  // Any thread. On success `owned` is empty; when the queue is full it still holds the object.
  template <typename T, typename D>
  [[nodiscard]] bool TryHandOver(std::unique_ptr<T, D>& owned) noexcept {
    static_assert(std::is_empty_v<D>, "the deleter travels as a function, without state");
    if (!owned) return true;
    const Item item{owned.get(), [](void* object) { D{}(static_cast<T*>(object)); }};
    if (!queue_.TryPush(item)) return false;
    owned.release();
    return true;
  }

  // The collecting thread: destroys everything handed over so far; returns how many.
  size_t Collect() noexcept {
    size_t count = 0;
    while (const auto item = queue_.TryPop()) {
      item->destroy(item->object);
      ++count;
    }
    return count;
  }

 private:
  struct Item {
    void* object = nullptr;
    void (*destroy)(void*) = nullptr;
  };
  MpscQueue<Item, Capacity> queue_;
};

}  // namespace kd::rt
