// Small modules for patch tests: a source of known samples, a scaler with an optional latency that it
// really applies, a two-input mixer and a module that fails on request.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/blocks/delays.h"
#include "framework/module.h"

namespace kd::test {

// The value a TestSource with this seed writes at sample t: a fixed sequence in [-1, 1).
float SourceSample(uint32_t seed, uint64_t t);

class TestSource : public TModule {
 public:
  TestSource(const CoreCallback& host, uint32_t seed);
  int Process(const AUDIO_TOKEN& token) override;

 private:
  uint32_t seed_;
  uint64_t t_ = 0;
};

// y(t) = gain x (sum of its input)(t - latency); reports the latency.
class TestScale : public TModule {
 public:
  TestScale(const CoreCallback& host, float gain, uint32_t latency = 0, bool in_place = true);
  int Process(const AUDIO_TOKEN& token) override;

 private:
  float gain_;
  std::unique_ptr<TMB_Retard> line_;
};

// y = a x0 + b x1.
class TestMix : public TModule {
 public:
  TestMix(const CoreCallback& host, float a, float b);
  int Process(const AUDIO_TOKEN& token) override;

 private:
  float a_, b_;
};

// Passes its input on until told to fail: then answers 1, or throws.
class TestFailing : public TModule {
 public:
  explicit TestFailing(const CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;

  std::atomic<bool> fail{false};
  bool throwInstead = false;
  std::atomic<uint32_t> calls{0};
};

}  // namespace kd::test
