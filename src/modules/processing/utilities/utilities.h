// Small utilities: the DC blocker, the two-band crossover, the four-pole RC low-pass, the L/R and M/S
// converters and the stereo balance. Construction and Connect on the GUI thread; Process on the audio thread.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/blocks/filters.h"
#include "dsp/blocks/rc_envelopes.h"
#include "framework/processing_module.h"
#include "modules/processing/filters/crossovers.h"
#include "modules/processing/stereo/stereo_modules.h"

// Removes the DC of up to eight channels with a first-order blocker at 20 Hz. No controls, no bypass.
class TModule_DCBLOCKER final : public TProcessingModule {
 public:
  explicit TModule_DCBLOCKER(const kd::CoreCallback& host);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

  const TMB_DCBlock& Blocker(uint32_t n) const { return blockers_[n]; }

 private:
  std::array<TMB_DCBlock, 8> blockers_{};
};

// Splits each of eight channels at "Frequency" into a low band (outputs 1-8) and a high band (outputs 9-16):
// half the sum and half the difference of a first- and a second-order all-pass, whose sum is the first-order
// all-pass of the input. No bypass: a crossover only divides.
class TModule_CROSSOVER_2LR3 final : public TProcessingModule {
 public:
  explicit TModule_CROSSOVER_2LR3(const kd::CoreCallback& host);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

 private:
  struct Channel {
    kd::crossover::SplitCoefficients k;
    float hertz = 0.0f;  // what the coefficients were made from
    double y1 = 0.0, y2 = 0.0, x1 = 0.0, x2 = 0.0, z1 = 0.0, z2 = 0.0;
  };
  std::array<Channel, 8> channels_{};
  double rate_ = 44100.0;
};

// A gain stage and four identical first-order low-pass stages, 24 dB an octave, for eight channels. While
// bypassed the stages keep their states.
class TModule_RCLOWPASS24 final : public TProcessingModule {
 public:
  explicit TModule_RCLOWPASS24(const kd::CoreCallback& host);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

  const TMB_RCFilter_LP& Stage(uint32_t n, uint32_t stage) const { return channels_[n].stages[stage]; }

 protected:
  void Bypassed(const AUDIO_TOKEN& token) override;

 private:
  struct Channel {
    std::array<TMB_RCFilter_LP, 4> stages;
    float hertz = 0.0f;
    void Follow(float f);
  };
  std::array<Channel, 8> channels_{};
  std::array<bool, 8> live_{};  // input and output both connected, this block
};

// L/R to M = L + R, S = L - R, or back with L = (M + S) / 2, R = (M - S) / 2: the two in series give the
// pair back.
template <bool Decode>
class TModule_CONVERT final : public TProcessingModule {
 public:
  explicit TModule_CONVERT(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
  uint32_t PanelVariant() const { return Decode ? 2 : 1; }
};
using TModule_CONVERT_LRMS = TModule_CONVERT<false>;
using TModule_CONVERT_MSLR = TModule_CONVERT<true>;
extern template class TModule_CONVERT<false>;
extern template class TModule_CONVERT<true>;

// Attenuates one side linearly: at the centre both sides pass at unity, at either end the other side is
// silent.
class TModule_STEREOBALANCE final : public kd::stereo::GainPairModule {
 public:
  explicit TModule_STEREOBALANCE(const kd::CoreCallback& host);
};
