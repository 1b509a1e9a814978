#include "platform/waits.h"

#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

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

// The remaining time before a deadline for ppoll; none for no limit.
bool Remaining(const Deadline* deadline, timespec& out) {
  if (!deadline) return false;
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - MonotonicClock::now());
  const int64_t ns = left.count() > 0 ? left.count() : 0;
  out = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  return true;
}

// Waits until fd is readable or the deadline passes.
bool PollReadable(int fd, const Deadline* deadline) {
  for (;;) {
    pollfd watched{fd, POLLIN, 0};
    timespec left{};
    const int result = ppoll(&watched, 1, Remaining(deadline, left) ? &left : nullptr, nullptr);
    if (result > 0) return true;
    if (result == 0) return false;
    if (errno != EINTR) return false;
  }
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

BoundedSemaphore::BoundedSemaphore(uint32_t initial, uint32_t maximum) noexcept
    : count_(initial < maximum ? initial : maximum), maximum_(maximum) {}

bool BoundedSemaphore::Release(uint32_t count) noexcept {
  uint32_t now = count_.load();
  do {
    if (count > maximum_ - now) return false;
  } while (!count_.compare_exchange_weak(now, now + count));
  if (count != 0 && waiters_.load() != 0)
    FutexWake(count_, count > INT_MAX ? INT_MAX : static_cast<int>(count));
  return true;
}

bool BoundedSemaphore::TryAcquire() noexcept {
  uint32_t now = count_.load();
  while (now != 0) {
    if (count_.compare_exchange_weak(now, now - 1)) return true;
  }
  return false;
}

void BoundedSemaphore::Acquire() noexcept { Acquire(nullptr); }
bool BoundedSemaphore::AcquireFor(std::chrono::nanoseconds timeout) noexcept {
  const Deadline deadline = After(timeout);
  return Acquire(&deadline);
}
bool BoundedSemaphore::AcquireUntil(Deadline deadline) noexcept { return Acquire(&deadline); }

bool BoundedSemaphore::Acquire(const Deadline* deadline) noexcept {
  for (;;) {
    if (TryAcquire()) return true;
    waiters_.fetch_add(1);
    const bool in_time = FutexWait(count_, 0, deadline);
    waiters_.fetch_sub(1);
    if (!in_time) return TryAcquire();
  }
}

WaitableTimer::WaitableTimer() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
  if (fd_ < 0) throw std::system_error(errno, std::system_category(), "timerfd_create");
}

WaitableTimer::~WaitableTimer() { close(fd_); }

void WaitableTimer::ArmAt(Deadline due, std::chrono::nanoseconds period) noexcept {
  itimerspec setting{};
  setting.it_value = ToTimespec(due);
  // A zero value would disarm the timer; a deadline at or before the clock's origin is simply past.
  if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0) setting.it_value.tv_nsec = 1;
  if (period.count() > 0) {
    setting.it_interval = {static_cast<time_t>(period.count() / 1'000'000'000),
                           static_cast<long>(period.count() % 1'000'000'000)};
  }
  periodic_.store(period.count() > 0);
  due_.store(false);
  missed_.store(0, std::memory_order_relaxed);
  // Setting the time also clears expirations that nobody took.
  timerfd_settime(fd_, TFD_TIMER_ABSTIME, &setting, nullptr);
}

void WaitableTimer::ArmAfter(std::chrono::nanoseconds delay, std::chrono::nanoseconds period) noexcept {
  ArmAt(After(delay), period);
}

void WaitableTimer::Cancel() noexcept {
  const itimerspec off{};
  timerfd_settime(fd_, 0, &off, nullptr);
  due_.store(false);
}

void WaitableTimer::Wait() noexcept { Wait(nullptr); }
bool WaitableTimer::WaitFor(std::chrono::nanoseconds timeout) noexcept {
  const Deadline deadline = After(timeout);
  return Wait(&deadline);
}
bool WaitableTimer::WaitUntil(Deadline deadline) noexcept { return Wait(&deadline); }

bool WaitableTimer::Wait(const Deadline* deadline) noexcept {
  for (;;) {
    if (due_.load()) return true;
    if (!PollReadable(fd_, deadline)) return false;
    uint64_t expirations = 0;
    // Re-arming from another thread between the poll and the read leaves nothing to read: wait again.
    if (read(fd_, &expirations, sizeof expirations) != sizeof expirations || expirations == 0) continue;
    if (periodic_.load()) {
      missed_.fetch_add(expirations - 1, std::memory_order_relaxed);
    } else {
      due_.store(true);
    }
    return true;
  }
}

WakeUp::WakeUp() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) throw std::system_error(errno, std::system_category(), "eventfd");
}

WakeUp::~WakeUp() { close(fd_); }

void WakeUp::Signal() noexcept {
  if (pending_.exchange(true)) return;
  const uint64_t one = 1;
  // Non-blocking: a counter at its limit is still readable, which is all a signal has to achieve.
  [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

bool WakeUp::Drain() noexcept {
  uint64_t count = 0;
  const bool signalled = read(fd_, &count, sizeof count) == sizeof count && count != 0;
  // Cleared after reading: a signal that comes in between writes nothing, but its item was queued before it
  // and the consumer empties its queue after draining.
  pending_.store(false);
  return signalled;
}

bool WakeUp::WaitFor(std::chrono::nanoseconds timeout) noexcept {
  const Deadline deadline = After(timeout);
  return PollReadable(fd_, &deadline);
}

}  // namespace kd::platform
