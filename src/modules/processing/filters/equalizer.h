// "3-Band Equalizer": a fixed-frequency tone control for eight channels, a low shelf tuned at 80 Hz, a bell
// peaking at 1280 Hz and a high shelf tuned at 10240 Hz, each with its gain on a knob. The shelves' corners
// and the bell's width move with the gains. Coefficients are recomputed only while a gain ramps.
#pragma once

#include <array>

#include "dsp/blocks/filters.h"
#include "framework/processing_module.h"

namespace kd::equalizer {

// The sections of one channel for gains in dB, at a sample rate (double precision throughout).
void DesignLowShelf(TMB_FilterIIR1& shelf, double gain_db, double rate);
void DesignHighShelf(TMB_FilterIIR1& shelf, double gain_db, double rate);
// `warp`: tan(1280 pi / rate).
void DesignBell(TMB_FilterTSVF& bell, double gain_db, double warp);

}  // namespace kd::equalizer

class TModule_EQUALIZER3 : public TProcessingModule {
 public:
  explicit TModule_EQUALIZER3(const kd::CoreCallback& host);

  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

 private:
  struct Channel {
    TMB_FilterIIR1 lowShelf{0.0};
    TMB_FilterIIR1 highShelf{0.0};
    TMB_FilterTSVF midBell{0.0};
    std::array<float, 3> gains{};  // low, mid, high: what the coefficients were made from
  };
  void Design(Channel& channel, uint32_t band, float gain_db) const;

  std::array<Channel, 8> channels_;
  double rate_ = 44100.0;
  double bellWarp_ = 0.0;
};
