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
      : SampleAccurate({on_level, off_level}) {
    SetValue(kd::ControlValue::FromUInt(initial_state));
    SaveState();
  }

  // Percent of the distance between the levels a second; after Connect, which gives the rate. Until then a
  // ramp steps by 1.0 a frame.
  void SetSpeed(float speed) { law_.SetSpeed(speed, mapping_.Span()); }
  float StepSize() const { return law_.Step(); }
};

// A bypass port's crossfade: the gain of the unprocessed signal, 0 while processing and 1 when bypassed
// (on-level 1, off-level 0), ramped like a mute.
class TMB_EnvelopeSA_LinCrossfadeTrigger final : public TMB_EnvelopeSA_LinFixSpeedTrigger {
 public:
  using TMB_EnvelopeSA_LinFixSpeedTrigger::TMB_EnvelopeSA_LinFixSpeedTrigger;

  float CrossfadeGain() const { return Current(); }
};

// A real value ramped towards each new value at a fixed speed; a new value during a ramp redirects it from
// where it is, at the same speed.
class TMB_EnvelopeSA_LinFixSpeed final
    : public kd::envelope::SampleAccurate<kd::envelope::SpeedRamp, kd::envelope::RealRange> {
 public:
  TMB_EnvelopeSA_LinFixSpeed(float initial, float minimum, float maximum)
      : SampleAccurate({minimum, maximum}) {
    SetValue(kd::ControlValue::FromFloat(initial));
    SaveState();
  }

  // Percent of the range (maximum - minimum) a second, after Connect.
  void SetSpeed(float speed) { law_.SetSpeed(speed, mapping_.Span()); }
  float StepSize() const { return law_.Step(); }
  float Minimum() const { return mapping_.minimum; }
  float Maximum() const { return mapping_.maximum; }
};

// A real value that reaches each new value in a fixed number of frames, counted from the event's own frame.
class TMB_EnvelopeSA_LinFixLenght final
    : public kd::envelope::SampleAccurate<kd::envelope::LengthRamp, kd::envelope::RealRange> {
 public:
  TMB_EnvelopeSA_LinFixLenght(float initial, float minimum, float maximum)
      : SampleAccurate({minimum, maximum}) {
    SetValue(kd::ControlValue::FromFloat(initial));
    SaveState();
  }

  void SetLength(uint32_t frames) { law_.SetLength(static_cast<float>(frames)); }
  float Length() const { return law_.Length(); }
  float Minimum() const { return mapping_.minimum; }
  float Maximum() const { return mapping_.maximum; }
};

// An on/off state, one a block, ramped between the two levels at a fixed speed from the block's first frame.
class TMB_EnvelopeFA_LinFixSpeedTrigger final
    : public kd::envelope::FrameAccurate<kd::envelope::SpeedRamp, kd::envelope::OnOffLevels> {
 public:
  TMB_EnvelopeFA_LinFixSpeedTrigger(int32_t initial_state, float on_level, float off_level)
      : FrameAccurate({on_level, off_level}) {
    SetValue(kd::ControlValue::FromInt(initial_state));
    SaveState();
  }

  void SetSpeed(float speed) { law_.SetSpeed(speed, mapping_.Span()); }
  float StepSize() const { return law_.Step(); }
};

// An on/off state ramped between the two levels in a fixed number of frames, event by event. The masters'
// channel mutes (on-level 0, off-level 1).
class TMB_EnvelopeSA_LinFixLenghtTrigger final
    : public kd::envelope::SampleAccurate<kd::envelope::LengthRamp, kd::envelope::OnOffLevels> {
 public:
  TMB_EnvelopeSA_LinFixLenghtTrigger(int32_t initial_state, float on_level, float off_level)
      : SampleAccurate({on_level, off_level}) {
    SetValue(kd::ControlValue::FromInt(initial_state));
    SaveState();
  }

  // After Connect: the length in frames is the rate's frames a millisecond (as a float) times `ms`.
  void SetLengthMs(float ms) { law_.SetLength(static_cast<float>(law_.Rate() * 0.001f) * ms); }
  float Length() const { return law_.Length(); }
};

// An on/off state, one a block, ramped between the two levels in a fixed number of frames from the block's
// first frame.
class TMB_EnvelopeFA_LinFixLenghtTrigger final
    : public kd::envelope::FrameAccurate<kd::envelope::LengthRamp, kd::envelope::OnOffLevels> {
 public:
  TMB_EnvelopeFA_LinFixLenghtTrigger(int32_t initial_state, float on_level, float off_level)
      : FrameAccurate({on_level, off_level}) {
    SetValue(kd::ControlValue::FromInt(initial_state));
    SaveState();
  }

  // 0 frames count as 1.
  void SetLength(uint32_t frames) { law_.SetLength(frames == 0 ? 1.0f : static_cast<float>(frames)); }
  float Length() const { return law_.Length(); }
};
