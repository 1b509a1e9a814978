// The parametric waveshaper "DuroVuvaze" and the overdrive "ZizOruru Mk2". DuroVuvaze amplifies each sample,
// shapes it with a closed form of absolute values, a tanh and a base-10 logarithm whose form five percent
// controls set, and colours it with a one-pole "Tone" low-pass. ZizOruru Mk2 is an overdrive of the
// five-knob family with a logarithmic curve. Construction and Connect on the GUI thread; Process on the
// audio thread.
#pragma once

#include <array>
#include <cmath>

#include "dsp/blocks/filters.h"
#include "framework/processing_module.h"
#include "modules/processing/drive/overdrives.h"

namespace kd::shapers {

// The DuroVuvaze curve of a sample x and the smoothed Param values in percent; 0 stays 0.
inline float VuvazeShape(float x, float p1, float p2, float p3, float p4, float p5) {
  if (x == 0.0f) return 0.0f;
  const double a1 = 0.02 * p1 - 1.0;
  const double a2 = 0.02 * p2 - 1.0;
  const double a3 = 0.08 * p3 + 0.5;
  const double a4 = 0.04 * p4 + 0.1;
  const double a5 = 0.04 * p5 + 0.1;
  const double magnitude = std::fabs(double{x});
  const double c = 2.21 * (0.61 - a2 * magnitude) * (-2.0 * std::fabs(a1 - magnitude));
  const double l = std::log10(a4 * std::fabs(std::tanh(a5 * x)));
  return static_cast<float>(std::tanh(2.0 * a3 * x * l * c));
}

// K w log10 |K / tanh w|, which maps 1 to 1: odd, steep near 0, a slope of about 0.74 for large |w|.
inline float ZizLogShape(float w) {
  if (w == 0.0f) return 0.0f;
  constexpr double kK = 2.184848286543548;
  const double v = w;
  return static_cast<float>(kK * v * std::log10(std::fabs(kK / std::tanh(v))));
}

inline float ZizOruruMk2Voice(float h, float d, float) { return drive::DriveMix(h, d, ZizLogShape(h)); }

extern const drive::DriveModel kZizOruruMk2;

}  // namespace kd::shapers

using TModule_ZIZORURU2 = kd::drive::FiveKnobDrive<kd::shapers::kZizOruruMk2, kd::shapers::ZizOruruMk2Voice>;

class TModule_DUROVUVAZE1 final : public TProcessingModule {
 public:
  static constexpr uint32_t kAmp = 0;
  static constexpr uint32_t kTone = 1;

  explicit TModule_DUROVUVAZE1(const kd::CoreCallback& host);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

 protected:
  void Bypassed(const AUDIO_TOKEN& token) override;

 private:
  struct Channel {
    TMB_RCFilter_LP tone;
    float hertz = 0.0f;  // what the coefficients were made from
    void Follow(float f) {
      if (f != hertz) tone.SetCutoff(hertz = f);
    }
  };
  std::array<Channel, 8> channels_;
};
