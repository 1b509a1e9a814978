// Small eight-channel waveshapers whose sound is one formula of the sample: the amplitude inverter, the
// spectrum inverter, the asymmetrical gain and the asymmetrical saturation; and the soft clipper of variable
// hardness. Construction on the GUI thread; Process on the audio thread.
#pragma once

#include "dsp/blocks/rc_envelopes.h"
#include "dsp/blocks/shapers.h"
#include "framework/processing_module.h"

// Quiet becomes loud and loud quiet, the sign kept, scaled by the "Amplitude" level.
class TModule_AMPINVERT final : public TProcessingModule {
 public:
  explicit TModule_AMPINVERT(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
};

// Multiplies the signal by a sign that alternates every sample, mirroring its spectrum around a quarter of
// the sample rate, mixed with the dry signal. Every channel uses the same sign sequence; it runs on across
// blocks.
class TModule_SPECINVERT final : public TProcessingModule {
 public:
  explicit TModule_SPECINVERT(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
  float Sign() const { return sign_; }

 private:
  float sign_ = 1.0f;
};

// One gain for the positive half-wave, another for the negative one.
class TModule_ASYMGAIN final : public TProcessingModule {
 public:
  explicit TModule_ASYMGAIN(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
};

// Soft saturation above a threshold of its own for each half-wave; it never reaches full scale.
class TModule_ASYMSAT final : public TProcessingModule {
 public:
  explicit TModule_ASYMSAT(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
};

// From practically linear through a tanh soft clip at the middle to a hard clip at +-1.
class TModule_SOFTCLIP2 final : public TProcessingModule {
 public:
  explicit TModule_SOFTCLIP2(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
};
