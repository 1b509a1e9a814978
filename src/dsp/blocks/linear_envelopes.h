// The linear envelopes: ramps at a fixed speed (a larger jump takes longer) and ramps of a fixed length, for
// real values and for on/off states between two levels, sample-accurate or one value a block. Mute and bypass
// ports, switches, routers and consoles ramp their gains with them. Threads as for every envelope.
#pragma once

#include <cstdint>

#include "dsp/blocks/envelope_parts.h"

// An on/off state ramped between an off-level and an on-level at a fixed speed, event by event. A mute port's
// gain (on-level 0, off-level 1).
class TMB_EnvelopeSA_LinFixSpeedTrigger
    : public kd::envelope::SampleAccurate<kd::envelope::SpeedRamp, kd::envelope::OnOffLevels> {
 public:
  TMB_EnvelopeSA_LinFixSpeedTrigger(uint32_t initial_state, float on_level, float off_level)
      : SampleAccurate({on_level, off_level}, kd::ControlValue::FromUInt(initial_state)) {}
};

// A bypass port's crossfade: the gain of the unprocessed signal, 0 while processing and 1 when bypassed
// (on-level 1, off-level 0), ramped like a mute.
class TMB_EnvelopeSA_LinCrossfadeTrigger final : public TMB_EnvelopeSA_LinFixSpeedTrigger {
 public:
  using TMB_EnvelopeSA_LinFixSpeedTrigger::TMB_EnvelopeSA_LinFixSpeedTrigger;
};

// A real value ramped towards each new value at a fixed speed; a new value during a ramp redirects it from
// where it is, at the same speed.
class TMB_EnvelopeSA_LinFixSpeed final
    : public kd::envelope::SampleAccurate<kd::envelope::SpeedRamp, kd::envelope::RealRange> {
 public:
  TMB_EnvelopeSA_LinFixSpeed(float initial, float minimum, float maximum)
      : SampleAccurate({minimum, maximum}, kd::ControlValue::FromFloat(initial)) {}
};

// A real value that reaches each new value in a fixed number of frames, counted from the event's own frame.
class TMB_EnvelopeSA_LinFixLenght final
    : public kd::envelope::SampleAccurate<kd::envelope::LengthRamp, kd::envelope::RealRange> {
 public:
  TMB_EnvelopeSA_LinFixLenght(float initial, float minimum, float maximum)
      : SampleAccurate({minimum, maximum}, kd::ControlValue::FromFloat(initial)) {}
};

// An on/off state, one a block, ramped between the two levels at a fixed speed from the block's first frame.
class TMB_EnvelopeFA_LinFixSpeedTrigger final
    : public kd::envelope::FrameAccurate<kd::envelope::SpeedRamp, kd::envelope::OnOffLevels> {
 public:
  TMB_EnvelopeFA_LinFixSpeedTrigger(int32_t initial_state, float on_level, float off_level)
      : FrameAccurate({on_level, off_level}, kd::ControlValue::FromInt(initial_state)) {}
};

// An on/off state ramped between the two levels in a fixed number of frames, event by event. The masters'
// channel mutes (on-level 0, off-level 1).
class TMB_EnvelopeSA_LinFixLenghtTrigger final
    : public kd::envelope::SampleAccurate<kd::envelope::LengthRamp, kd::envelope::OnOffLevels> {
 public:
  TMB_EnvelopeSA_LinFixLenghtTrigger(int32_t initial_state, float on_level, float off_level)
      : SampleAccurate({on_level, off_level}, kd::ControlValue::FromInt(initial_state)) {}

  // After Connect: the length in frames is the rate's frames a millisecond (as a float) times `ms`. The
  // thousandth is a double: in single precision it is a little more than 0.001, and 9 ms at 48000 Hz would
  // not be 432 frames.
  void SetLengthMs(float ms) { law_.SetLength(static_cast<float>(law_.Rate() * 0.001) * ms); }
};

// An on/off state, one a block, ramped between the two levels in a fixed number of frames from the block's
// first frame.
class TMB_EnvelopeFA_LinFixLenghtTrigger final
    : public kd::envelope::FrameAccurate<kd::envelope::LengthRamp, kd::envelope::OnOffLevels> {
 public:
  TMB_EnvelopeFA_LinFixLenghtTrigger(int32_t initial_state, float on_level, float off_level)
      : FrameAccurate({on_level, off_level}, kd::ControlValue::FromInt(initial_state)) {}
};
