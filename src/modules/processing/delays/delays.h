// The feedback delays: "Delay" and "Long Delay" (one class, 10 or 60 seconds of line) and "Dub Delay", whose
// input is band-limited before the line and whose line saturates on every pass. Both keep their lines running
// while bypassed, so the repeats come back when the bypass is released; the bypass only crossfades the
// outputs. Threads as for every module: construction and Connect on the GUI thread (Connect sizes the lines),
// Process on the audio thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "dsp/blocks/delays.h"
#include "dsp/blocks/filters.h"
#include "framework/processing_module.h"

// What both delays share: a pass over each connected channel from the parameters' state at the block's start,
// the lines running whatever the bypass, which then only crossfades the outputs.
class TDelayModule : public TProcessingModule {
 protected:
  using TProcessingModule::TProcessingModule;

  // pass(n, frames, in, out) for each channel; then the smoothers settle and the bypass crossfades.
  template <typename Pass, typename... Smoothers>
  int RunLines(const AUDIO_TOKEN& token, Pass&& pass, Smoothers&... smoothers) {
    TakeParameterEvents();
    const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
    ForEachChannel([&](uint32_t n, const float* in, float* out) {
      RestoreParameters();
      pass(n, frames, in, out);
    });
    (smoothers.SnapToTarget(), ...);
    ApplyBypassFade(token);
    return 0;
  }
};

// A feedback delay for eight channels, its line read with an all-pass interpolator; a change of the delay
// time glides the read position, which bends the pitch of the repeats.
class TModule_DELAY : public TDelayModule {
 public:
  // `maximum_seconds`: 10 for "Delay", 60 for "Long Delay".
  TModule_DELAY(const kd::CoreCallback& host, uint32_t maximum_seconds);

  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

  float MaximumSeconds() const { return maximum_; }
  const TMB_FracDelay& Line(uint32_t channel) const { return lines_[channel]; }

 private:
  float maximum_;
  std::array<TMB_FracDelay, 8> lines_;
};

// A delay of up to 8 seconds whose input passes a low-pass and a high-pass filter and whose line input (the
// filtered signal plus the fed-back repeat) is saturated by tanh on every pass; the dry signal is unfiltered.
class TModule_DUBDELAY : public TDelayModule {
 public:
  explicit TModule_DUBDELAY(const kd::CoreCallback& host);

  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

 private:
  struct Channel {
    TMB_FracDelay line{8.0f};
    TMB_RCFilter_LP lowPass;
    TMB_RCFilter2_HP highPass{0.0};
    float lowPassCutoff = 0.0f;  // the values the filters' coefficients were made from
    float highPassCutoff = 0.0f;
  };
  std::array<Channel, 8> channels_;
};
