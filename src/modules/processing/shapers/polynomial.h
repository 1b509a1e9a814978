// The polynomial waveshapers: the pre-gained sample through a weighted sum of the orthogonal polynomials of
// orders 1 to 8 less their constants, so that each weight sets the level of one harmonic of a full-scale
// sine; then four DC blockers at 20 Hz, which take away what the even orders leave, and a post-gain. Mk1 sums
// the Chebyshev polynomials of the first kind, Mk2 the Legendre ones. Construction and Connect on the GUI
// thread; Process on the audio thread.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/blocks/filters.h"
#include "framework/processing_module.h"

namespace kd::shapers {

// A family member: its description, its terms and how it guards the powers of the sample.
struct PolynomialModel {
  ProcessingModuleDescription description;
  // coefficients[k - 1][j]: the weight of x^(j + 1) in order k's term.
  std::array<std::array<float, 8>, 8> coefficients;
  std::array<float, 8> scale;  // of each weight, per percent
  bool flushPowers;            // the sample and its even powers flushed of denormals
  uint32_t panelVariant;
};

extern const PolynomialModel kChebyshev;
extern const PolynomialModel kLegendre;

class TPolynomialShaper : public TProcessingModule {
 public:
  static constexpr uint32_t kPreGain = 0;
  static constexpr uint32_t kPostGain = 9;

  TPolynomialShaper(const CoreCallback& host, const PolynomialModel& model);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

  uint32_t PanelVariant() const { return model_.panelVariant; }

 private:
  float Shape(float x, const std::array<float, 8>& weights) const;

  const PolynomialModel& model_;
  std::array<std::array<TMB_DCBlock, 4>, 8> blockers_{};
};

}  // namespace kd::shapers

class TModule_RADIDORIDU1 final : public kd::shapers::TPolynomialShaper {
 public:
  explicit TModule_RADIDORIDU1(const kd::CoreCallback& host)
      : TPolynomialShaper(host, kd::shapers::kChebyshev) {}
};

class TModule_RADIDORIDU2 final : public kd::shapers::TPolynomialShaper {
 public:
  explicit TModule_RADIDORIDU2(const kd::CoreCallback& host)
      : TPolynomialShaper(host, kd::shapers::kLegendre) {}
};
