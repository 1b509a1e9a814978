// The noise and sine test generators: mono sources with an Amplitude control in decibels and a Mute with a
// fade. Construction and Connect on the GUI thread; Process on the audio thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dsp/blocks/generators.h"
#include "dsp/blocks/rc_envelopes.h"
#include "framework/processing_module.h"

// Brown (random-walk) noise: the running sum of white values, kept within [-8, 8] by redrawing a step that
// would leave it, scaled into [-1, 1].
struct TMB_BrownNoise {
  uint32_t state;
  float sum = 0.0f;

  // A seed of 0 takes one from the clock.
  explicit TMB_BrownNoise(uint32_t seed = 0) : state(seed != 0 ? seed : kd::ClockSeed()) {}

  float Tick() {
    for (;;) {
      const float step = kd::NextWhiteValue(state);
      sum += step;
      if (sum >= -8.0f && sum <= 8.0f) break;
      sum -= step;
    }
    return sum * 0.125f;
  }
};

namespace kd::generators {

struct SourceDescription {
  std::string_view name;
  std::string_view description;
  std::string_view smallBitmap;
  std::string_view presetsTypeId;
  std::string_view panelFailureText;
  std::span<const ParameterDescription> parameters;  // the Mute follows them
};

// A source with one output "Output", its parameters, a Mute and a presets port over all of them.
class SourceModule : public TModule {
 public:
  ModulePanel* GetGUI() override;

 protected:
  SourceModule(const kd::CoreCallback& host, const SourceDescription& description);

  // The block's events into every parameter envelope; the port values follow.
  void TakeParameterEvents();
  // The output buffer, or null when the output has none.
  float* Output() const { return audioOutputs[0]->Buffer(); }

 private:
  std::string_view panelFailureText_;
};

// The three noise generators: one implementation over the noise block.
template <typename Noise>
class NoiseGenerator : public SourceModule {
 public:
  int Process(const AUDIO_TOKEN& token) override;

  const Noise& Block() const { return noise_; }
  Noise& Block() { return noise_; }

 protected:
  NoiseGenerator(const kd::CoreCallback& host, const SourceDescription& description)
      : SourceModule(host, description) {}

 private:
  Noise noise_;
};

extern template class NoiseGenerator<TMB_WhiteNoise2>;
extern template class NoiseGenerator<TMB_PinkNoise>;
extern template class NoiseGenerator<TMB_BrownNoise>;

}  // namespace kd::generators

// Uniform white noise in [-1, 1).
class TModule_WHITEGEN final : public kd::generators::NoiseGenerator<TMB_WhiteNoise2> {
 public:
  explicit TModule_WHITEGEN(const kd::CoreCallback& host);
};

// Pink noise in [-1.125, 1.125).
class TModule_PINKGEN final : public kd::generators::NoiseGenerator<TMB_PinkNoise> {
 public:
  explicit TModule_PINKGEN(const kd::CoreCallback& host);
};

// Brown noise in [-1, 1].
class TModule_BROWNGEN final : public kd::generators::NoiseGenerator<TMB_BrownNoise> {
 public:
  explicit TModule_BROWNGEN(const kd::CoreCallback& host);
};

// A sine by the recursive oscillator: Frequency and Amplitude take one value a block, a new frequency
// continuing the phase from the next block. Frequencies above half the rate are held there.
class TModule_SINTESTGEN1 final : public kd::generators::SourceModule {
 public:
  explicit TModule_SINTESTGEN1(const kd::CoreCallback& host);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

  const TMB_SinusGen& Oscillator() const { return oscillator_; }

 private:
  void Tune(float hertz);

  TMB_SinusGen oscillator_;
  float nyquist_ = 22050.0f;
};

// A sine of an accumulated phase: Frequency and Amplitude change at their events' frames, the frequency
// gliding with a 2.5 ms time constant. Frequencies above half the rate are held there.
class TModule_SINTESTGEN2 final : public kd::generators::SourceModule {
 public:
  explicit TModule_SINTESTGEN2(const kd::CoreCallback& host);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

  const TMB_SinusGen2& Oscillator() const { return oscillator_; }

 private:
  TMB_SinusGen2 oscillator_;
  float nyquist_ = 22050.0f;
};
