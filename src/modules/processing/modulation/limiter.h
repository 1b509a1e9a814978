// "Infinite Limiter": every sample of eight channels becomes plus or minus one amplitude by its sign, so only
// the zero crossings of the input remain. The amplitude is set in decibels and smoothed as a gain.
#pragma once

#include "framework/processing_module.h"

class TModule_INFLIMITER : public TProcessingModule {
 public:
  explicit TModule_INFLIMITER(const kd::CoreCallback& host);

  int Process(const AUDIO_TOKEN& token) override {
    // An exact zero stays zero: silence stays silent.
    return ProcessChannels(
        token, [](float x, float a) { return x > 0.0f   ? a
                                             : x < 0.0f ? -a
                                                        : x; }, amplitude());
  }
  TMB_EnvelopeSA_RCFilterFVEC2& amplitude() const {
    return ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(0);
  }
};
