// "Ping-Pong Stereo Delay": a feedback delay of up to 4 s a side whose repeats alternate between left and
// right. Each side's input passes a low-pass and a high-pass pre-filter into a fractional delay line; of the
// feedback, the part (1 - Bounce) returns into the side's own line and the part Bounce crosses into the other
// line one sample later. "Linked" makes the left time control both sides. The dry signal is the unfiltered
// input, or the one connected input on both sides. The lines run on under the bypass, which only crossfades.
// Construction and Connect on the GUI thread; Process on the audio thread.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/blocks/delays.h"
#include "dsp/blocks/filters.h"
#include "framework/processing_module.h"

class TModule_PINGPONGDELAY final : public TProcessingModule {
 public:
  enum Port : uint32_t { kWetDry, kLeftTime, kRightTime, kLinked, kHighPass, kLowPass, kFeedback, kBounce };

  explicit TModule_PINGPONGDELAY(const kd::CoreCallback& host);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

  bool Stereo() const { return stereo_; }
  uint32_t MonoInput() const { return mono_; }

 private:
  struct Side {
    TMB_FracDelay line{4.0f};
    TMB_RCFilter_LP lowPass;
    TMB_RCFilter2_HP highPass{0.0};
    float bounceIn = 0.0f;  // the other side's tap x bounce x feedback of the previous sample
    float ms = -1.0f;       // the delay the line was last set to
  };
  void TakeTimes();

  std::array<Side, 2> sides_;
  float lowPassAt_ = 0.0f;
  float highPassAt_ = 0.0f;
  float feedbackAt_ = -1.0f;
  bool stereo_ = true;
  uint32_t mono_ = 0;
};
