// A gain, written as every processing module is: a description and its arithmetic. The
// frame's tests and benchmarks run it.
#pragma once

#include "framework/processing_module.h"

namespace kd::test {

class TestGain : public TProcessingModule {
 public:
  explicit TestGain(const CoreCallback& host, uint32_t channels = 8);

  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& block) override {
    return ProcessChannels(
        block, [](float x, float g) { return x * g; }, gain());
  }
  TMB_EnvelopeSA_LinFixSpeed& gain() const { return ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(0); }
};

}  // namespace kd::test
