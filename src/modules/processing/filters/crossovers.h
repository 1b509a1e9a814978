// "3-Band Crossover" and "4-Band Crossover": each of eight channels split into three or four bands whose sum
// has a flat magnitude. Each split point is a pair of all-passes, first and second order: half their sum is
// the part below, half their difference the part above, each falling by 18 dB an octave. The splits run from
// the highest down, and every band above the lowest split passes the first-order all-passes of the splits
// below it, so that all bands stay in phase. No bypass: a crossover only divides.
#pragma once

#include <array>
#include <cstdint>

#include "framework/processing_module.h"

namespace kd::crossover {

// The all-pass coefficients of one split point.
struct SplitCoefficients {
  double K = 0.0;   // first order
  double A2 = 0.0;  // second order: current input and the output two frames back
  double A1 = 0.0;  // second order: previous input and previous output
};
// From a split frequency at a rate; the frequency is held below half the rate, where the all-passes would
// diverge.
SplitCoefficients DesignSplit(double hertz, double rate);

}  // namespace kd::crossover

// The coefficients of one channel's split points.
template <uint32_t Splits>
struct CROSSOVER_COEFFS {
  std::array<double, Splits> K{}, A2{}, A1{};
  std::array<float, Splits> hertz{};  // what they were made from
};

// The memories of one channel: per split point the all-passes' outputs, their two previous inputs and the
// second order's two previous outputs; then the compensation all-passes, band by band from the third, with
// their output and previous input.
template <uint32_t Splits>
struct CROSSOVER_STATE {
  std::array<double, Splits> P{}, Q{}, X1{}, X2{}, Z1{}, Z2{};
  std::array<double, Splits*(Splits - 1) / 2> y{}, u1{};
};

// `Splits` split points give Splits + 1 bands, each a group of eight outputs.
template <uint32_t Splits>
class TModule_CROSSOVER_LR3 : public TProcessingModule {
 public:
  static constexpr uint32_t kBands = Splits + 1;

  explicit TModule_CROSSOVER_LR3(const kd::CoreCallback& host);

  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

 private:
  void Design(CROSSOVER_COEFFS<Splits>& coeffs, uint32_t split, float hertz) const;

  std::array<CROSSOVER_COEFFS<Splits>, 8> coeffs_;
  std::array<CROSSOVER_STATE<Splits>, 8> state_;
  double rate_ = 44100.0;
};

using TModule_CROSSOVER_3LR3 = TModule_CROSSOVER_LR3<2>;
using TModule_CROSSOVER_4LR3 = TModule_CROSSOVER_LR3<3>;

extern template class TModule_CROSSOVER_LR3<2>;
extern template class TModule_CROSSOVER_LR3<3>;
