// "Bit Quantization": each sample of eight channels truncated toward zero onto a grid of 2^(b - 1) - 1 steps
// per unit, b being the Quantization control in bits (fractional while it glides).
#pragma once

#include <cmath>

#include "framework/processing_module.h"

namespace kd::quantize {

// The steps per unit of a bit depth.
inline double Steps(float bits) { return std::exp2(double{bits} - 1.0) - 1.0; }

// Truncation in double precision: a sample beyond full scale stays beyond it rather than wrapping round.
inline float Quantize(float x, double steps, double step) {
  return static_cast<float>(std::trunc(double{x} * steps) * step);
}

}  // namespace kd::quantize

class TModule_BITQUANTIZE : public TProcessingModule {
 public:
  explicit TModule_BITQUANTIZE(const kd::CoreCallback& host);

  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

 private:
  // The grid of the last depth seen, so that a depth at rest costs no power function.
  float bits_ = -1.0f;
  double steps_ = 0.0;
  double step_ = 0.0;
};
