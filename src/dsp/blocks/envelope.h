// The control envelopes: every parameter of the sound path turns the values its control port receives in a
// block into a value a frame, by a linear ramp or an RC smoothing, so that no control reaches the audio as a
// step.
//
// A module drives each envelope once a block on the audio thread:
//
//   gain_->ProcessEvents(port.events);   // the port's new value; the module frame usually does these two
//   gain_->SaveState();
//   for each channel:                     // every channel replays the same trajectory
//     gain_->RestoreState(port.events);
//     kd::RunEnvelopes(frames, [&](uint32_t i, float g) { out[i] = in[i] * g; }, *gain_);
//
// RunEnvelopes writes the per-frame work once and runs it in one of two loops, chosen once a block: a settled
// loop where the values are constants (a control at rest costs nothing a frame), or a moving loop that ticks
// the envelopes. Both give the same samples, and the samples do not depend on how a stream is cut into
// blocks.
#pragma once

#include <cstdint>

#include "base/audio_token.h"
#include "base/hot_heap.h"
#include "dsp/blocks/control_event.h"

// What a control port and the module frame do with an envelope without knowing its class. Connect, Disconnect
// and the setters of the classes run on the thread that connects the patch, never while the owner processes;
// ProcessEvents, SetValue, SaveState and RestoreState run on the audio thread inside the owner's processing.
class TMB_Envelope : public kd::HotHeapObject {
 public:
  TMB_Envelope() = default;
  TMB_Envelope(const TMB_Envelope&) = delete;
  TMB_Envelope& operator=(const TMB_Envelope&) = delete;
  virtual ~TMB_Envelope() = default;

  // Takes the sample rate of the running format: 0 connected, 1 failed (the envelope stays as it was).
  virtual int Connect(const AUDIO_TOKEN& token) = 0;
  virtual int Disconnect() = 0;

  // Takes the port's input of one block and answers the port's new value. Sample-accurate envelopes take the
  // block's event list (null when the port got nothing) and apply each event at its own frame; frame-accurate
  // ones take the list's last value from the block's first frame (a port with one value a block hands a
  // one-node list).
  virtual kd::ControlValue ProcessEvents(const CPORT_EVENT* events) = 0;

  // Jumps to a value with no ramp: what a bypassed owner does each block, so that it follows its port.
  virtual void SetValue(kd::ControlValue value) = 0;

  // SaveState after ProcessEvents; RestoreState, with the same list, before each further pass over the block.
  virtual void SaveState() = 0;
  virtual void RestoreState(const CPORT_EVENT* events) = 0;
  // ProcessEvents then SaveState, as a block's first step takes them: one call for the two.
  virtual kd::ControlValue TakeBlockEvents(const CPORT_EVENT* events) {
    const kd::ControlValue value = ProcessEvents(events);
    SaveState();
    return value;
  }

  kd::ControlValue Value() const { return value_; }
  bool Connected() const { return connected_; }
  // The last ProcessEvents brought a value that differs from the one before.
  bool Changed() const { return changed_; }
  // A value set before Connect waits to be applied by it.
  bool Pending() const { return pending_; }

 protected:
  kd::ControlValue value_;
  bool pending_ = false;
  bool connected_ = false;
  bool changed_ = false;
};

namespace kd {

// Runs `frame(i, v...)` for every frame i of a block, v being each envelope's value at that frame, in the
// settled loop when every envelope rests for the whole block and in the moving loop otherwise. An envelope is
// any class with IsSettled(), Current() and Tick().
template <typename Frame, typename... Envelopes>
inline void RunEnvelopes(uint32_t frames, Frame&& frame, Envelopes&... envelopes) {
  if ((envelopes.IsSettled() && ...)) {
    [&](const auto... values) {
      for (uint32_t i = 0; i < frames; ++i) frame(i, values...);
    }(envelopes.Current()...);
  } else {
    for (uint32_t i = 0; i < frames; ++i) frame(i, envelopes.Tick()...);
  }
}

}  // namespace kd
