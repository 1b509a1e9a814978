// The level and phase meters: each passes its audio through unchanged and keeps one reading of the block,
// written on the audio thread into relaxed atomics that its panel reads on its refresh tick. Only channels
// whose input and output are both linked are metered; an output whose input is unlinked carries silence.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/blocks/filters.h"
#include "framework/processing_module.h"

namespace kd::meters {

// The lit count of a 14-LED bar for a level in dB: one LED always, one more every 3 dB from -27 dB, all 14
// from +9 dB.
uint32_t LedCount(double decibels);

}  // namespace kd::meters

// The level of a window of samples.
struct TMB_RMS {
  // 10 log10 of the ring's mean square; -150 dB for silence. Flushes denormal samples in the ring.
  static float ComputeDb(std::vector<float>& ring);
};

// The largest absolute sample of the block over up to eight channels; every block shows its own peak.
class TModule_PEAKMETER final : public TProcessingModule {
 public:
  explicit TModule_PEAKMETER(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;

  float PeakDb() const { return peakDb_.load(std::memory_order_relaxed); }
  uint32_t LitCount() const { return litCount_.load(std::memory_order_relaxed); }

 private:
  std::atomic<float> peakDb_{-140.0f};
  std::atomic<uint32_t> litCount_{1};
};

// The loudest channel's RMS over a sliding window of at least 25 ms, smoothed in dB by a 79 ms one-pole.
class TModule_RMSMETER final : public TProcessingModule {
 public:
  explicit TModule_RMSMETER(const kd::CoreCallback& host);
  int Connect(const AUDIO_TOKEN& token) override;
  int Disconnect() override;
  int Process(const AUDIO_TOKEN& token) override;

  uint32_t Window() const { return window_; }
  float LevelDb() const { return levelDb_.load(std::memory_order_relaxed); }
  uint32_t LitCount() const { return litCount_.load(std::memory_order_relaxed); }

 private:
  TMB_RCFilter2_LP smoother_{-150.0};
  uint32_t window_ = 0;
  uint32_t writePosition_ = 0;
  std::vector<std::vector<float>> rings_;  // one a channel metered at Connect
  std::atomic<float> levelDb_{-150.0f};
  std::atomic<uint32_t> litCount_{1};
};

// For each of eight channels: whether it carried a non-silent sample in the block, and whether a sample
// reached full scale.
class TModule_PRESENCEMETER final : public TProcessingModule {
 public:
  explicit TModule_PRESENCEMETER(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;

  // Bit c for channel c.
  uint32_t PresentMask() const { return present_.load(std::memory_order_relaxed); }
  uint32_t OverMask() const { return over_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> present_{0};
  std::atomic<uint32_t> over_{0};
};

// The share of frames whose left and right samples have the same sign, smoothed over 0.4 s: 0 opposite
// phase, 0.5 unrelated or silent, 1 in phase.
class TModule_PHASEMETER final : public TProcessingModule {
 public:
  explicit TModule_PHASEMETER(const kd::CoreCallback& host);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

  float Correlation() const { return correlation_.load(std::memory_order_relaxed); }

 private:
  TMB_RCFilter2_LP smoother_{0.5};
  std::atomic<float> correlation_{0.5f};
};
