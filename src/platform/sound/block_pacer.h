// The clock of a paced sound device: calls its step once a block on CLOCK_MONOTONIC, with the deadlines
// pulled towards the device by how much audio waits between the two. Start, Stop and destruction run on the
// thread that owns the device; the step runs on the pacer's own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kd::sound {

class BlockPacer {
 public:
  // `step` does one block's work and returns false to stop stepping (a failure). `lag` tells how many frames
  // the pacer runs ahead of the device: positive makes the next deadline later, negative earlier.
  BlockPacer(std::function<bool()> step, std::function<std::int64_t()> lag);
  ~BlockPacer();
  BlockPacer(const BlockPacer&) = delete;
  BlockPacer& operator=(const BlockPacer&) = delete;

  // Steps now and then every `frames` at `rate`, until Stop. Restarting begins a new time line.
  void Start(std::uint32_t frames, std::uint32_t rate);
  // Returns once no step is running and none will run until the next Start.
  void Stop();
  bool Running() const { return running_.load(std::memory_order_acquire); }

 private:
  void Run();

  std::function<bool()> step_;
  std::function<std::int64_t()> lag_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool wanted_ = false;
  bool stepping_ = false;
  bool quit_ = false;
  std::uint64_t generation_ = 0;
  std::uint32_t frames_ = 0;
  std::uint32_t rate_ = 1;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kd::sound
