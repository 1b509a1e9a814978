// The objects that threads meet on: a latching gate, an auto-reset event, a bounded semaphore, a waitable
// timer and a wake-up for an event loop. Opening, setting, releasing and signalling never block or allocate,
// so the audio thread and the sound servers' callbacks may do them; waiting belongs to the thread that owns
// the wait. Every wait has a bounded form. Deadlines are on the monotonic clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kd::platform {

using MonotonicClock = std::chrono::steady_clock;  // CLOCK_MONOTONIC
using Deadline = MonotonicClock::time_point;

// Stays open once opened, releasing every waiter, until it is closed again (a manual-reset event).
class LatchingGate {
 public:
  explicit LatchingGate(bool open = false) noexcept : open_(open ? 1 : 0) {}
  LatchingGate(const LatchingGate&) = delete;
  LatchingGate& operator=(const LatchingGate&) = delete;

  void Open() noexcept;
  void Close() noexcept;
  bool IsOpen() const noexcept { return open_.load() != 0; }

  void Wait() noexcept;
  bool WaitFor(std::chrono::nanoseconds timeout) noexcept;  // true when open
  bool WaitUntil(Deadline deadline) noexcept;

 private:
  bool Wait(const Deadline* deadline) noexcept;

  std::atomic<uint32_t> open_;
  std::atomic<uint32_t> waiters_{0};
};

// Releases one waiter per setting; a setting that finds no waiter stays until one comes. Settings do not
// add up.
class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool set = false) noexcept : set_(set ? 1 : 0) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set() noexcept;
  void Reset() noexcept { set_.store(0); }

  void Wait() noexcept;
  bool WaitFor(std::chrono::nanoseconds timeout) noexcept;  // true when it took the setting
  bool WaitUntil(Deadline deadline) noexcept;
  bool TryWait() noexcept;

 private:
  bool Wait(const Deadline* deadline) noexcept;

  std::atomic<uint32_t> set_;
  std::atomic<uint32_t> waiters_{0};
};

// A counting semaphore that refuses to count beyond its maximum.
class BoundedSemaphore {
 public:
  BoundedSemaphore(uint32_t initial, uint32_t maximum) noexcept;
  BoundedSemaphore(const BoundedSemaphore&) = delete;
  BoundedSemaphore& operator=(const BoundedSemaphore&) = delete;

  // Adds count; false, and nothing added, when that would pass the maximum.
  bool Release(uint32_t count = 1) noexcept;
  uint32_t Count() const noexcept { return count_.load(); }
  uint32_t Maximum() const noexcept { return maximum_; }

  void Acquire() noexcept;
  bool AcquireFor(std::chrono::nanoseconds timeout) noexcept;  // true when it took one
  bool AcquireUntil(Deadline deadline) noexcept;
  bool TryAcquire() noexcept;

 private:
  bool Acquire(const Deadline* deadline) noexcept;

  std::atomic<uint32_t> count_;
  std::atomic<uint32_t> waiters_{0};
  const uint32_t maximum_;
};

// A timer to wait on. Armed once, it is due from its deadline until it is armed again or cancelled. Armed
// with a period, each wait takes one period: a waiter that falls behind is not given a burst of the periods
// it missed, which are counted instead. Arming and cancelling from another thread are allowed; one thread
// waits. Throws std::system_error when the system has no timer to give.
class WaitableTimer {
 public:
  WaitableTimer();
  ~WaitableTimer();
  WaitableTimer(const WaitableTimer&) = delete;
  WaitableTimer& operator=(const WaitableTimer&) = delete;

  void ArmAt(Deadline due, std::chrono::nanoseconds period = {}) noexcept;
  void ArmAfter(std::chrono::nanoseconds delay, std::chrono::nanoseconds period = {}) noexcept;
  void Cancel() noexcept;

  void Wait() noexcept;
  bool WaitFor(std::chrono::nanoseconds timeout) noexcept;  // true when due
  bool WaitUntil(Deadline deadline) noexcept;

  // Periods that passed while nobody waited, since the timer was armed.
  uint64_t MissedPeriods() const noexcept { return missed_.load(std::memory_order_relaxed); }

 private:
  bool Wait(const Deadline* deadline) noexcept;

  int fd_ = -1;
  std::atomic<bool> periodic_{false};
  std::atomic<bool> due_{false};  // a one-shot that fired and was not re-armed
  std::atomic<uint64_t> missed_{0};
};

// Wakes a thread that sleeps in an event loop (the GUI's, through its descriptor) when a lock-free queue
// has something for it. Signals that come before the consumer drains count once.
class WakeUp {
 public:
  WakeUp();  // throws std::system_error
  ~WakeUp();
  WakeUp(const WakeUp&) = delete;
  WakeUp& operator=(const WakeUp&) = delete;

  // Any thread; a system call only for the first signal after a drain.
  void Signal() noexcept;
  // Readable while signalled; for the event loop to watch.
  int Descriptor() const noexcept { return fd_; }
  // The consumer, before it empties its queue: true when there was a signal.
  bool Drain() noexcept;
  // For a consumer without an event loop.
  bool WaitFor(std::chrono::nanoseconds timeout) noexcept;

 private:
  int fd_ = -1;
  std::atomic<bool> pending_{false};
};

}  // namespace kd::platform
