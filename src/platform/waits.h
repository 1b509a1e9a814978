// The objects that threads meet on: a latching gate and an auto-reset event. Opening and setting never block
// or allocate, so the audio thread and the sound servers' callbacks may do them; waiting belongs to the
// thread that owns the wait. Every wait has a bounded form. Deadlines are on the monotonic clock.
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

}  // namespace kd::platform
