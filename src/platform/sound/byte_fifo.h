// A lock-free byte FIFO between one writer thread and one reader thread, allocated once at construction.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kd::sound {

class ByteFifo {
 public:
  explicit ByteFifo(std::size_t capacity) : capacity_(capacity), bytes_(new std::byte[capacity]) {}

  std::size_t Capacity() const { return capacity_; }
  // Bytes waiting; exact for the reader and for the writer, an estimate for anyone else.
  std::size_t Fill() const {
    return static_cast<std::size_t>(written_.load(std::memory_order_acquire) -
                                    read_.load(std::memory_order_acquire));
  }

  // Writer: appends as much of `data` as fits and returns how much that was.
  std::size_t Write(const std::byte* data, std::size_t count) {
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    const std::uint64_t read = read_.load(std::memory_order_acquire);
    count = std::min<std::size_t>(count, capacity_ - static_cast<std::size_t>(written - read));
    Copy(written, count, [&](std::size_t at, std::size_t offset, std::size_t n) {
      std::memcpy(bytes_.get() + at, data + offset, n);
    });
    written_.store(written + count, std::memory_order_release);
    return count;
  }

  // Reader: takes up to `count` bytes into `data` and returns how many it took.
  std::size_t Read(std::byte* data, std::size_t count) {
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    const std::uint64_t written = written_.load(std::memory_order_acquire);
    count = std::min<std::size_t>(count, static_cast<std::size_t>(written - read));
    Copy(read, count, [&](std::size_t at, std::size_t offset, std::size_t n) {
      std::memcpy(data + offset, bytes_.get() + at, n);
    });
    read_.store(read + count, std::memory_order_release);
    return count;
  }

  // Reader: drops everything written so far. Only while the writer is idle.
  void Clear() { read_.store(written_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  template <typename Move>
  void Copy(std::uint64_t position, std::size_t count, Move move) {
    const std::size_t at = static_cast<std::size_t>(position % capacity_);
    const std::size_t first = std::min(count, capacity_ - at);
    move(at, 0, first);
    if (count > first) move(0, first, count - first);
  }

  const std::size_t capacity_;
  std::unique_ptr<std::byte[]> bytes_;
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> read_{0};
};

}  // namespace kd::sound
