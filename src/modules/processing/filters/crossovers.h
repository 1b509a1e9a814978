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

// `Splits` split points give Splits + 1 bands, each a group of eight outputs.
template <uint32_t Splits>
class TModule_CROSSOVER_LR3 : public TProcessingModule {
 public:
  static constexpr uint32_t kBands = Splits + 1;

  explicit TModule_CROSSOVER_LR3(const kd::CoreCallback& host);

  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

 private:
  struct Channel {
    std::array<kd::crossover::SplitCoefficients, Splits> split{};
    std::array<float, Splits> hertz{};  // what the coefficients were made from
    // Per split: the all-passes' outputs, their two previous inputs, the second order's two previous outputs.
    std::array<double, Splits> P{}, Q{}, X1{}, X2{}, Z1{}, Z2{};
    // The compensation all-passes, band by band from the third: their output and previous input.
    std::array<double, Splits*(Splits - 1) / 2> y{}, u1{};
  };
  void Design(Channel& channel, uint32_t split, float hertz) const;

  std::array<Channel, 8> channels_;
  double rate_ = 44100.0;
};

using TModule_CROSSOVER_3LR3 = TModule_CROSSOVER_LR3<2>;
using TModule_CROSSOVER_4LR3 = TModule_CROSSOVER_LR3<3>;

extern template class TModule_CROSSOVER_LR3<2>;
extern template class TModule_CROSSOVER_LR3<3>;
