// The clippers, rectifiers and the DC offset: eight-channel shapers whose sound is one formula of the sample
// and of one or two smoothed controls. The clippers bring the clipped signal back to full scale while
// "Auto-Gain" is on, ramping between the two gains in 1/111 s. Construction and Connect on the GUI thread;
// Process on the audio thread.
#pragma once

#include "framework/processing_module.h"

namespace kd::shapers {

// A switch port's value of the block: the last value delivered to it, else what it holds. The port keeps it.
bool TakeSwitch(TMod_CPORT& port);

// The weight w of the Auto-Gain ramp: 0 while compensating, 1 while not.
class TAutoGainModule : public TProcessingModule {
 public:
  TAutoGainModule(const CoreCallback& host, const ProcessingModuleDescription& description, uint32_t autoGain)
      : TProcessingModule(host, description), autoGain_(autoGain) {}
  int Connect(const AUDIO_TOKEN& token) override;

 protected:
  TMB_EnvelopeFA_LinFixSpeedTrigger& AutoGain() const {
    return ParameterEnvelope<TMB_EnvelopeFA_LinFixSpeedTrigger>(autoGain_);
  }

 private:
  uint32_t autoGain_;
};

}  // namespace kd::shapers

// Hard clipping at "Clip 1" above and "Clip 2" below; Auto-Gain divides by the larger of the two.
class TModule_ASYMCLIP final : public kd::shapers::TAutoGainModule {
 public:
  explicit TModule_ASYMCLIP(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
};

// tanh(k x) with k from 1 to 10 as "Clip" goes from 0 to 100 %; without Auto-Gain divided by k, so that small
// signals keep their level.
class TModule_SOFTCLIP1 final : public kd::shapers::TAutoGainModule {
 public:
  explicit TModule_SOFTCLIP1(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
};

// Hard clipping at +-"Clip"; Auto-Gain divides by the clip level.
class TModule_HARDCLIP final : public kd::shapers::TAutoGainModule {
 public:
  explicit TModule_HARDCLIP(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
};

// |x|, or -|x| with "Polarity" on. Polarity changes at the next block, without a ramp.
class TModule_FULLRECTIFIER final : public TProcessingModule {
 public:
  explicit TModule_FULLRECTIFIER(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
};

// The positive half-wave, or with "Polarity" on the negative one.
class TModule_HALFRECTIFIER final : public TProcessingModule {
 public:
  explicit TModule_HALFRECTIFIER(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
};

// Adds the smoothed "Offset" (-1 to 1); the sum is not clipped.
class TModule_DCOFFSET final : public TProcessingModule {
 public:
  explicit TModule_DCOFFSET(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
};
