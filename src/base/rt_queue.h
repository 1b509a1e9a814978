// Bounded lock-free queues for the real-time path. Neither side allocates, frees, locks or waits: a full
// queue refuses the push, an empty one the pop, and the caller decides (drop and count, retry next block).
// Storage is reserved at construction.
//
//   SpscQueue   one producer thread, one consumer thread (engine -> GUI readouts, GUI -> engine commands)
//   MpscQueue   any number of producer threads, one consumer thread (log lines, things to free)
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace kd::rt {

// Keeps the words of different threads on different cache lines.
inline constexpr size_t kCacheLine = 64;

constexpr bool IsPowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

template <typename T, size_t Capacity>
class SpscQueue {
  static_assert(IsPowerOfTwo(Capacity), "the capacity is a power of two");
  static_assert(std::is_nothrow_move_assignable_v<T> && std::is_default_constructible_v<T>);

 public:
  SpscQueue() : cells_(std::make_unique<T[]>(Capacity)) {}
  SpscQueue(const SpscQueue&) = delete;
  SpscQueue& operator=(const SpscQueue&) = delete;

  // Producer thread.
  bool TryPush(T value) noexcept {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_cache_ == Capacity) {
      head_cache_ = head_.load(std::memory_order_acquire);
      if (tail - head_cache_ == Capacity) return false;
    }
    cells_[tail & (Capacity - 1)] = std::move(value);
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer thread.
  std::optional<T> TryPop() noexcept {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_cache_) {
      tail_cache_ = tail_.load(std::memory_order_acquire);
      if (head == tail_cache_) return std::nullopt;
    }
    std::optional<T> value(std::move(cells_[head & (Capacity - 1)]));
    head_.store(head + 1, std::memory_order_release);
    return value;
  }

  // Either thread; exact only on a quiet queue.
  size_t ApproximateSize() const noexcept {
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
  }
  static constexpr size_t capacity() { return Capacity; }

 private:
  std::unique_ptr<T[]> cells_;
  alignas(kCacheLine) std::atomic<size_t> head_{0};  // next cell to read; written by the consumer
  size_t tail_cache_ = 0;                            // the consumer's last look at tail_
  alignas(kCacheLine) std::atomic<size_t> tail_{0};  // next cell to write; written by the producer
  size_t head_cache_ = 0;                            // the producer's last look at head_
};

// Each cell carries a sequence number that tells producers and the consumer whose turn it is, so producers
// only contend on one counter and never wait for each other. The consumer sees a cell as empty until its
// producer has finished writing it.
template <typename T, size_t Capacity>
class MpscQueue {
  static_assert(IsPowerOfTwo(Capacity), "the capacity is a power of two");
  static_assert(std::is_nothrow_move_assignable_v<T> && std::is_default_constructible_v<T>);

 public:
  MpscQueue() : cells_(std::make_unique<Cell[]>(Capacity)) {
    for (size_t i = 0; i < Capacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  }
  MpscQueue(const MpscQueue&) = delete;
  MpscQueue& operator=(const MpscQueue&) = delete;

  // Any thread. `fill` writes the value in place (so a large entry is never copied) and must not throw.
  template <typename Fill>
  bool TryPushWith(Fill&& fill) noexcept {
    size_t position = tail_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[position & (Capacity - 1)];
      const size_t sequence = cell.sequence.load(std::memory_order_acquire);
      const auto lag = static_cast<std::ptrdiff_t>(sequence - position);
      if (lag == 0) {
        if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          fill(cell.value);
          cell.sequence.store(position + 1, std::memory_order_release);
          return true;
        }
      } else if (lag < 0) {
        return false;  // the consumer has not freed this cell yet: full
      } else {
        position = tail_.load(std::memory_order_relaxed);
      }
    }
  }
  bool TryPush(T value) noexcept {
    return TryPushWith([&](T& cell) { cell = std::move(value); });
  }

  // Consumer thread. `take` reads the value in place.
  template <typename Take>
  bool TryPopWith(Take&& take) noexcept {
    Cell& cell = cells_[head_ & (Capacity - 1)];
    if (cell.sequence.load(std::memory_order_acquire) != head_ + 1) return false;
    take(cell.value);
    cell.sequence.store(head_ + Capacity, std::memory_order_release);
    ++head_;
    return true;
  }
  std::optional<T> TryPop() noexcept {
    std::optional<T> value;
    TryPopWith([&](T& cell) { value.emplace(std::move(cell)); });
    return value;
  }

  // Any thread: the cells claimed by pushes so far. The consumer takes cells in the order they were claimed,
  // so once it has taken this many, every push that returned before the call has been taken.
  size_t ClaimedCount() const noexcept { return tail_.load(std::memory_order_acquire); }

  static constexpr size_t capacity() { return Capacity; }

 private:
  struct alignas(kCacheLine) Cell {
    std::atomic<size_t> sequence{0};
    T value{};
  };
  std::unique_ptr<Cell[]> cells_;
  alignas(kCacheLine) std::atomic<size_t> tail_{0};  // next cell to claim; shared by the producers
  alignas(kCacheLine) size_t head_ = 0;              // next cell to read; the consumer's own
};

}  // namespace kd::rt
