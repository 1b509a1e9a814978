#include "platform/waits.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace kd::platform {
namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

timespec ToTimespec(Deadline deadline) {
  const auto since =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  if (since <= 0) return {0, 0};
  return {static_cast<time_t>(since / 1'000'000'000), static_cast<long>(since % 1'000'000'000)};
}

Deadline After(std::chrono::nanoseconds timeout) {
  const Deadline now = MonotonicClock::now();
  if (timeout > Deadline::max() - now) return Deadline::max();
  return now + std::chrono::duration_cast<MonotonicClock::duration>(timeout);
}

// Sleeps while word holds expected, until woken or past the deadline (none: no limit). False once the
// deadline has passed.
bool FutexWait(std::atomic<uint32_t>& word, uint32_t expected, const Deadline* deadline) {
  timespec limit{};
  if (deadline) limit = ToTimespec(*deadline);
  // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, so spurious wake-ups shorten nothing.
  const long result = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE,
                              expected, deadline ? &limit : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
  return !(result == -1 && errno == ETIMEDOUT);
}

void FutexWake(std::atomic<uint32_t>& word, int count) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace

// The gate's waiters count themselves before sleeping, so that opening an unwatched gate costs no system
// call. Both sides use sequentially consistent operations: either the opener sees the waiter, or the waiter
// sees the gate open before it sleeps.

void LatchingGate::Open() noexcept {
  open_.store(1);
  if (waiters_.load() != 0) FutexWake(open_, INT_MAX);
}

void LatchingGate::Close() noexcept { open_.store(0); }

void LatchingGate::Wait() noexcept { Wait(nullptr); }
bool LatchingGate::WaitFor(std::chrono::nanoseconds timeout) noexcept {
  const Deadline deadline = After(timeout);
  return Wait(&deadline);
}
bool LatchingGate::WaitUntil(Deadline deadline) noexcept { return Wait(&deadline); }

bool LatchingGate::Wait(const Deadline* deadline) noexcept {
  if (open_.load() != 0) return true;
  waiters_.fetch_add(1);
  while (open_.load() == 0) {
    if (!FutexWait(open_, 0, deadline)) break;
  }
  waiters_.fetch_sub(1);
  return open_.load() != 0;
}

void AutoResetEvent::Set() noexcept {
  set_.store(1);
  if (waiters_.load() != 0) FutexWake(set_, 1);
}

bool AutoResetEvent::TryWait() noexcept {
  uint32_t expected = 1;
  return set_.compare_exchange_strong(expected, 0);
}

void AutoResetEvent::Wait() noexcept { Wait(nullptr); }
bool AutoResetEvent::WaitFor(std::chrono::nanoseconds timeout) noexcept {
  const Deadline deadline = After(timeout);
  return Wait(&deadline);
}
bool AutoResetEvent::WaitUntil(Deadline deadline) noexcept { return Wait(&deadline); }

bool AutoResetEvent::Wait(const Deadline* deadline) noexcept {
  for (;;) {
    if (TryWait()) return true;
    waiters_.fetch_add(1);
    const bool in_time = FutexWait(set_, 0, deadline);
    waiters_.fetch_sub(1);
    if (!in_time) return TryWait();
  }
}

}  // namespace kd::platform
