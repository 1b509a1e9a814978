// The carrier modulators: "Ring Modulator" multiplies each of eight channels with a carrier, "Amplitude
// Modulator" swings their level with it (tremolo). The carrier is an internal sine, or whatever is wired to
// the ninth input "Carrier": the choice is made when the module is connected. Either carrier passes a tanh
// shaper before it modulates. Threads as for every module; the carrier flag may be read from any thread.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/blocks/generators.h"
#include "dsp/blocks/shapers.h"
#include "framework/processing_module.h"

namespace kd::modulation {

// y = (s + L c) tanh(0.9 (c + L s)) + L s + L c: the product with the leakage of vintage gear, L in 0..0.03.
struct RingLaw {
  static const ProcessingModuleDescription& Description();
  static float Amount(float percent) { return percent * 0.0003f; }
  static float Modulate(float s, float c, float leakage, double drive) {
    const double shaped = std::tanh(drive * (double{c} + double{leakage} * s));
    return static_cast<float>((s + leakage * c) * shaped + leakage * s + leakage * c);
  }
};

// y = s (1 + D tanh(0.9 c)), the depth D in 0..1.
struct AmplitudeLaw {
  static const ProcessingModuleDescription& Description();
  static float Amount(float percent) { return percent * 0.01f; }
  static float Modulate(float s, float c, float depth, double drive) {
    return static_cast<float>(s * (1.0 + depth * std::tanh(drive * c)));
  }
};

}  // namespace kd::modulation

template <typename Law>
class TModule_X_MODULATOR : public TProcessingModule {
 public:
  explicit TModule_X_MODULATOR(const kd::CoreCallback& host);

  int Connect(const AUDIO_TOKEN& token) override;
  int Disconnect() override;
  int Process(const AUDIO_TOKEN& token) override;

  // Whether the internal sine is the carrier (the "Carrier" input was not connected at Connect): the panel's
  // carrier lights read it.
  bool UsesInternalCarrier() const { return internalCarrier_.load(std::memory_order_relaxed); }

  static constexpr uint32_t kCarrierInput = 8;

 private:
  TMB_WaveShaperTanH shaper_{0.9f};
  TMB_SinusGen2 oscillator_;
  std::vector<float> carrier_;  // the internal carrier of one block, while it is in use
  std::atomic<bool> internalCarrier_{true};
};

using TModule_RINGMODULATOR = TModule_X_MODULATOR<kd::modulation::RingLaw>;
using TModule_AMPMODULATOR = TModule_X_MODULATOR<kd::modulation::AmplitudeLaw>;

extern template class TModule_X_MODULATOR<kd::modulation::RingLaw>;
extern template class TModule_X_MODULATOR<kd::modulation::AmplitudeLaw>;
