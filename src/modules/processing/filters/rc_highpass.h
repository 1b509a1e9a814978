// "RC Hipass 12": a gain stage and two identical RC high-pass sections in cascade, 12 dB an octave, for eight
// channels. The sections' coefficient follows the Frequency control only while it ramps. A channel whose input
// is not connected holds its sections where they are and gives silence.
#pragma once

#include <array>

#include "dsp/blocks/filters.h"
#include "framework/processing_module.h"

class TModule_RCHIPASS12 : public TProcessingModule {
 public:
  explicit TModule_RCHIPASS12(const kd::CoreCallback& host);

  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

 private:
  struct Channel {
    TMB_RCFilter2_HP output{0.0};
    TMB_RCFilter2_HP input{0.0};
    float hertz = 0.0f;  // what the coefficient was made from
  };
  void Design(Channel& channel, float hertz) const;

  std::array<Channel, 8> channels_;
  std::array<bool, 8> live_{};  // input and output both connected, this block
};
