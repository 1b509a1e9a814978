// The switches: one Position selects which of n eight-channel paths sounds, either one of n sources into one
// output ("to 1") or one source onto one of n outputs ("way"). A new position crossfades the old path out
// and the new one in over 5 ms from the event's own frame. The 8- and 16-path switches also give each path
// its own smoothed decibel gain. Construction and Connect on the GUI thread; Process on the audio thread.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/blocks/envelope_parts.h"
#include "framework/processing_module.h"

template <bool ToOne, bool Large>
class TModule_SWITCHES final : public TProcessingModule {
 public:
  // n: 2 or 4 paths (small), 8 or 16 (large); other values are taken to the nearer size.
  TModule_SWITCHES(const kd::CoreCallback& host, uint32_t n);
  int Connect(const AUDIO_TOKEN& token) override;
  int Process(const AUDIO_TOKEN& token) override;

  uint32_t PathCount() const { return paths_; }

 private:
  struct Path {
    kd::envelope::SpeedRamp ramp;
    kd::envelope::SpeedRamp::State state;  // the crossfade's running state
    kd::envelope::SpeedRamp::State saved;
    bool on = false;
    bool savedOn = false;
  };
  // Selects path `position` with no crossfade, as a restored position stands.
  void Select(uint32_t position);
  // One pass of path k over a block: adds into `out` (to 1) or writes it (way).
  void Pass(uint32_t k, const float* in, float* out, uint32_t frames);

  uint32_t paths_;
  std::array<Path, 16> path_{};
};
using TModule_SWITCH2 = TModule_SWITCHES<true, false>;  // 2 or 4 sources to 1
using TModule_SWITCH = TModule_SWITCHES<false, false>;  // 1 to 2 or 4 destinations
using TModule_SWITCH4 = TModule_SWITCHES<true, true>;   // 8 or 16 sources to 1, with gains
using TModule_SWITCH3 = TModule_SWITCHES<false, true>;  // 1 to 8 or 16 destinations, with gains
