/*
 * Turns meter readings into a load figure and times how long they stay at 100; a reading below 100
 * ends the run, and an unreadable one leaves it as it is.
 */
#include "core/cpu_watch.h"

#include "base/types.h"
#include "platform/clocks.h"

TZN_CPUWatch::TZN_CPUWatch(std::function<void()> overload, std::function<uint64_t()> clock_ms)
    : overload_(std::move(overload)), clock_ms_(std::move(clock_ms)) {
  if (!clock_ms_) clock_ms_ = [] { return kd::platform::TickMilliseconds(); };
  meter_.Sample();  // the first sample is since the system started: start from now instead
}

uint32_t TZN_CPUWatch::SampleLoad() { return SampleLoadFrom(meter_.Sample()); }

uint32_t TZN_CPUWatch::SampleLoadFrom(std::optional<uint32_t> load) {
  if (!load) return ZN_NONE;
  const uint64_t now = clock_ms_();
  if (*load < 100) {
    saturated_ = false;
  } else if (!saturated_) {
    saturated_ = true;
    saturated_since_ms_ = now;
  } else if (now - saturated_since_ms_ >= kOverloadMs) {
    if (overload_) overload_();
    // The timing starts again here: sampled every second at 100 from time 1000, the alarm comes at
    // 6000 and again at 11000.
    saturated_since_ms_ = now;
  }
  return *load;
}

void TZN_CPUWatch::ResetLoad() {
  meter_.Reset();
  meter_.Sample();
  saturated_ = false;
}
