// The stereo and spatial modules: a sine/cosine panner, an averager of up to eight inputs and a Haas-effect
// pseudo-stereo. None has a bypass. The panner and the pseudo-stereo take a mono source on either input (the
// connected one feeds both sides) or a stereo pair. Construction and Connect on the GUI thread; Process on
// the audio thread.
#pragma once

#include <cstdint>
#include <optional>

#include "dsp/blocks/delays.h"
#include "dsp/blocks/rc_envelopes.h"
#include "framework/processing_module.h"

namespace kd::stereo {

// Which inputs feed the left and right sides: both when connected, else the connected one (input 1 when
// neither is).
struct StereoSource {
  struct Sides {
    const float* inLeft;
    const float* inRight;
    float* outLeft;
    float* outRight;
  };

  bool stereo = false;
  uint32_t mono = 0;

  void Detect(const TModule& module);
  // The block's buffers of both sides; none when an output has no buffer.
  std::optional<Sides> Buffers(const TModule& module) const;
};

// Two inputs to two outputs through a gain a side, both set by the value of control port 0 through the
// module's law. The port's events change the two gain targets at their own frames, and the gains glide there
// in 5 ms. Disconnect is the GUI thread's.
class GainPairModule : public TProcessingModule {
 public:
  int Connect(const AUDIO_TOKEN& token) override;
  int Disconnect() override;
  int Process(const AUDIO_TOKEN& token) override;

  const StereoSource& Source() const { return source_; }
  const TMB_EnvelopeFA_RCFilter& LeftGain() const { return left_; }
  const TMB_EnvelopeFA_RCFilter& RightGain() const { return right_; }

 protected:
  struct Gains {
    float left;
    float right;
  };
  // The two gains of a value of the port.
  using Law = Gains (*)(float value);

  // Both gains start at `start`.
  GainPairModule(const CoreCallback& host, const ProcessingModuleDescription& description, float start,
                 Law law);

 private:
  void Aim(float value, bool jump);

  Law law_;
  TMB_EnvelopeFA_RCFilter left_;
  TMB_EnvelopeFA_RCFilter right_;
  StereoSource source_;
};

}  // namespace kd::stereo

// Places a mono source, or re-places a stereo one, with a -3 dB centre: sine and cosine gains. With a stereo
// source each side only ever carries its own input.
class TModule_STEREOPAN final : public kd::stereo::GainPairModule {
 public:
  explicit TModule_STEREOPAN(const kd::CoreCallback& host);
};

// The mean of the connected inputs, of up to eight; silence when none is connected.
class TModule_AVERAGER_NTO1 final : public TProcessingModule {
 public:
  explicit TModule_AVERAGER_NTO1(const kd::CoreCallback& host);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

  double Scale() const { return scale_; }

 private:
  double scale_ = 0.0;
  uint32_t first_ = 0;  // the lowest connected input, or ZN_NONE
};

// Delays one side by up to 32 ms while the other stays direct, so the sound is heard from the earlier side:
// Position 0 delays the right, 1 the left, 0.5 neither.
class TModule_PSEUDOSTEREO final : public TProcessingModule {
 public:
  explicit TModule_PSEUDOSTEREO(const kd::CoreCallback& host);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

  const kd::stereo::StereoSource& Source() const { return source_; }

 private:
  void SetDelays(float position);

  TMB_FracDelay left_{0.033f};
  TMB_FracDelay right_{0.033f};
  kd::stereo::StereoSource source_;
};
