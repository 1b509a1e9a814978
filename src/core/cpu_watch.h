// The CPU watch: the overall processor load in percent since the previous sample, and the alarm when the
// processors have been fully busy for five seconds on end. Sampled by the GUI's timers.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/processor_load.h"

class TZN_CPUWatch {
 public:
  // `overload` is called, once per episode, when the load has stayed at 100 % for `kOverloadMs`.
  explicit TZN_CPUWatch(std::function<void()> overload, std::function<uint64_t()> clock_ms = {});

  static constexpr uint64_t kOverloadMs = 5000;

  // The load in percent since the previous call; ZN_NONE while the processors' times cannot be read.
  uint32_t SampleLoad();
  // Forgets the accumulated load (audio switched off).
  void ResetLoad();

  // What a load sample would be for these system times; the meter reads /proc/stat otherwise.
  uint32_t SampleLoadFrom(std::optional<uint32_t> load);

 private:
  std::function<void()> overload_;
  std::function<uint64_t()> clock_ms_;
  kd::platform::SystemLoadMeter meter_;
  bool saturated_ = false;
  uint64_t saturated_since_ms_ = 0;
};
