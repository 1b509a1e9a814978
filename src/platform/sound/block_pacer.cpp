#include "platform/sound/block_pacer.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace kd::sound {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// A real-time priority below the sound server's own threads; refused without RLIMIT_RTPRIO, which is fine.
constexpr int kPacerPriority = 60;

std::int64_t Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * kNanosPerSecond + now.tv_nsec;
}

constexpr std::int64_t kLongestSleep = 10'000'000;

// Sleeps in short slices, so that a stop never waits for a long block.
void SleepUntil(std::int64_t deadline, const std::atomic<bool>& stop) {
  for (std::int64_t now = Now(); now < deadline && !stop.load(std::memory_order_acquire); now = Now()) {
    const std::int64_t until = std::min(deadline, now + kLongestSleep);
    const timespec at{static_cast<time_t>(until / kNanosPerSecond),
                      static_cast<long>(until % kNanosPerSecond)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
  }
}

}  // namespace

BlockPacer::BlockPacer(std::function<bool()> step, std::function<std::int64_t()> lag)
    : step_(std::move(step)), lag_(std::move(lag)) {
  thread_ = std::thread([this] { Run(); });
}

BlockPacer::~BlockPacer() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wanted_ = false;
  }
  stop_.store(true, std::memory_order_release);
  changed_.notify_all();
  thread_.join();
}

void BlockPacer::Start(std::uint32_t frames, std::uint32_t rate) {
  Stop();
  std::lock_guard lock(mutex_);
  frames_ = std::max<std::uint32_t>(frames, 1);
  rate_ = std::max<std::uint32_t>(rate, 1);
  wanted_ = true;
  ++generation_;
  stop_.store(false, std::memory_order_release);
  running_.store(true, std::memory_order_release);
  changed_.notify_all();
}

void BlockPacer::Stop() {
  std::unique_lock lock(mutex_);
  wanted_ = false;
  stop_.store(true, std::memory_order_release);
  changed_.notify_all();
  changed_.wait(lock, [this] { return !stepping_; });
  running_.store(false, std::memory_order_release);
}

void BlockPacer::Run() {
  sched_param param{};
  param.sched_priority = kPacerPriority;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);

  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || wanted_; });
    if (quit_) return;
    stepping_ = true;
    const std::uint64_t generation = generation_;
    const std::int64_t frames = frames_;
    const std::int64_t rate = rate_;
    lock.unlock();

    // Deadlines are kept in frames times nanoseconds so that no rounding accumulates over a long run.
    const std::int64_t start = Now();
    const std::int64_t period = frames * kNanosPerSecond / rate;
    std::int64_t shift = 0;
    bool failed = false;
    for (std::int64_t k = 0; !stop_.load(std::memory_order_acquire); ++k) {
      if (!step_()) {
        failed = true;
        break;
      }
      // Pull an eighth of the lag a block, at most a quarter block, so that bursts of the server average out.
      const std::int64_t lag = lag_();
      shift += std::clamp(lag * kNanosPerSecond / rate / 8, -period / 4, period / 4);
      const std::int64_t deadline = start + (k + 1) * frames * kNanosPerSecond / rate + shift;
      const std::int64_t now = Now();
      if (deadline > now) {
        SleepUntil(deadline, stop_);
      } else if (now - deadline > 4 * period)
        shift += now - deadline;  // after a stall, do not race to catch up
    }

    lock.lock();
    stepping_ = false;
    if (failed && generation == generation_) wanted_ = false;
    if (failed) running_.store(false, std::memory_order_release);
    changed_.notify_all();
  }
}

}  // namespace kd::sound
