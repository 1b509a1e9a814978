// The simple mixing tools: an eight-channel gain stage, an eight-channel mute, and mixers that sum 4, 8, 16
// or 32 eight-channel groups, each through its own gain, into one eight-channel output under a master gain.
// Gains are decibels on the ports, smoothed as linear factors. The overload readings ("Over" LEDs) stay in
// the module: the audio thread writes them once a block and a panel reads them on its refresh tick.
// Construction on the GUI thread; Process on the audio thread.
#pragma once

#include <cstdint>

#include "framework/processing_module.h"
#include "modules/control/mixers/mixer_parts.h"

// Scales channels 1-8 by Volume (-150 .. +36 dB).
class TModule_CAMOGAIN final : public TProcessingModule {
 public:
  explicit TModule_CAMOGAIN(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;

  // The last block held a sample of magnitude 1.0 or more.
  bool OverLit() const { return BlockReading(kOver); }

 private:
  static constexpr uint8_t kOver = 0x1;
};

// Mutes eight channels at once through its Mute port, with a 9 ms fade.
class TModule_CAMOMUTE final : public TProcessingModule {
 public:
  explicit TModule_CAMOMUTE(const kd::CoreCallback& host);
  int Process(const AUDIO_TOKEN& token) override;
};

// Sums n eight-channel groups ("Input 1" .. "Input n"), group g through "Chan g Gain", under "Master Volume".
class TModule_CAMOMIXER final : public TProcessingModule {
 public:
  // n is 4, 8, 16 or 32; any other value builds the 32-group mixer.
  TModule_CAMOMIXER(const kd::CoreCallback& host, uint32_t n);
  int Process(const AUDIO_TOKEN& token) override;

  uint32_t GroupCount() const { return groups_; }
  // Group g's contribution (g = 0 .. n - 1) or the master output reached 1.0 in the last block.
  bool GroupOverLit(uint32_t g) const { return over_.Lit(g + 1); }
  bool MasterOverLit() const { return over_.Lit(0); }

 private:
  uint32_t groups_;
  kd::mixers::OverReadings<33> over_;
};
