// The frame of a signal-processing module: a description (identity texts, parameters, port counts) that the
// constructor turns into ports, presets, a bypass switch and tap points, and a per-channel loop that runs the
// module's arithmetic with its parameter envelopes and crossfades it with the bypass. A module is then its
// description plus one lambda:
//
//   // Scales the signal by the Gain parameter.
//   int TModule_GAIN::Process(const AUDIO_TOKEN& block) {
//     return ProcessChannels(block, [](float x, float gain) { return x * gain; }, *gain_);
//   }
//
// Construction on the GUI thread; ProcessChannels on the audio thread, where it allocates nothing and makes
// no virtual call a sample: the envelopes' virtual operations run once a block and once a channel.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

#include "dsp/blocks/linear_envelopes.h"
#include "dsp/blocks/rc_envelopes.h"
#include "framework/module.h"

// How a parameter's control travel maps to its value.
enum class ParameterLaw : uint8_t {
  Linear,  // travel = value
  Log,     // logarithmic travel over the value range; control range 0..1
  Fader,   // the three-segment fader travel over the value range; control range 0..1
  Pan,     // 0..1 around the centre 0.5, shown as a percentage left or right
};

struct ParameterDetent {
  float position = 0.0f;
  float tolerance = 0.0f;
  uint32_t holdCount = 0;
};

struct ParameterDescription {
  std::string_view name;
  std::string_view description;
  float value;  // the default
  float lower;
  float upper;
  uint32_t unit = UNIT_NONE;
  ParameterLaw law = ParameterLaw::Linear;
  std::optional<ParameterDetent> detent;
  // An on/off switch (value 0 or 1) that takes one value a block; lower, upper and law do not apply.
  bool isSwitch = false;
  // Sets what the law does not give (other curve or display ranges, other conversions); none when null.
  void (*adjust)(TMod_CPORT& port) = nullptr;
  // Builds the port's smoothing envelope from the finished port (its value and curve range); none when null.
  std::unique_ptr<TMB_Envelope> (*envelope)(const TMod_CPORT& port) = nullptr;
  uint32_t timing = TIMING_SAMPLE;  // TIMING_BLOCK: one value a block
};

struct ProcessingModuleDescription {
  std::string_view name;  // as the module catalogue shows it
  std::string_view description;
  std::string_view smallBitmap;       // "MOD_<NAME>_SMALL_BMP"
  std::string_view presetsTypeId;     // "ZN_MOD_<NAME>"
  std::string_view panelFailureText;  // logged when the panel cannot be built: "MOD <NAME> GET GUI"
  uint32_t inputs = 2;
  uint32_t outputs = 2;
  bool inPlace = true;  // output n depends only on input n at the same frame
  bool bypass = true;
  std::span<const ParameterDescription> parameters;
};

// An envelope that starts at the port's value over the port's curve range.
template <typename Envelope>
std::unique_ptr<TMB_Envelope> RangeEnvelope(const TMod_CPORT& port) {
  return std::make_unique<Envelope>(port.Value().AsFloat(), port.curveLower.AsFloat(),
                                    port.curveUpper.AsFloat());
}

// A parameter's port as its description gives it: its law, detent, adjustment and envelope. Modules that
// build their own ports use it as the frame does.
std::unique_ptr<TMod_CPORT> MakeParameterPort(const kd::CoreCallback& host,
                                              const ParameterDescription& parameter);

// A port with one value a block and no envelope takes the last event of its block; true when that changed its
// value. Audio thread, inside Process.
bool TakeBlockValue(TMod_CPORT& port);

class TProcessingModule : public TModule {
 public:
  TProcessingModule(const kd::CoreCallback& host, const ProcessingModuleDescription& description);

  ModulePanel* GetGUI() override;

  // The parameter ports' envelopes, by port index, as the class the description made.
  template <typename Envelope>
  Envelope& ParameterEnvelope(uint32_t index) const {
    return static_cast<Envelope&>(*controlPorts[index]->envelope);
  }

 protected:
  // Runs `wet` for every frame of every connected output: wet(x, v...) or wet(channel, x, v...), x being the
  // sample of the input of the same index and v... the values of `envelopes` at that frame, and crossfades
  // the result with the input while the bypass moves. A `wet` that also offers wet.Block(in, out, frames,
  // v...) has it run instead on a whole output while the bypass is open and every envelope rests, v... then
  // being the envelopes' constant values; it must give what the frames would. Answers 0.
  template <typename Wet, typename... Envelopes>
  int ProcessChannels(const AUDIO_TOKEN& token, Wet&& wet, Envelopes&... envelopes);
  // The outputs that the last ProcessChannels processed (none when it found the bypass closed).
  uint32_t ProcessedOutputs() const { return processedOutputs_; }

  // Once a block while the bypass rests on, after the parameters followed their ports: where a module resets
  // what must start again from silence when the bypass is lifted.
  virtual void Bypassed(const AUDIO_TOKEN& /*token*/) {}

  // The steps of ProcessChannels, for modules that run their own loop.
  // The block's events into every parameter envelope; the port values follow.
  void TakeParameterEvents();
  // Before each channel's pass: every parameter envelope back to its state at the block's start.
  void RestoreParameters();
  // While bypassed: every parameter envelope follows its port without a ramp.
  void FollowParameters();
  // Runs pass(n, in, out) for every connected output n, `in` being input n, or silence when that input is not
  // connected.
  template <typename Pass>
  void ForEachChannel(Pass&& pass) const;

 private:
  // ProcessChannels at rest: wet.Block on every linked output with the envelopes' constant values.
  template <typename Wet, typename... Values>
  void RunWholeOutputs(Wet& wet, uint32_t frames, Values... values);
  // ProcessChannels frame by frame, with the bypass's crossfade while it moves. Out of line, so that the
  // resting form around it stays a few instructions.
  template <typename Wet, typename... Envelopes>
  [[gnu::noinline]] void RunFrames(int cut, uint32_t frames, Wet& wet, Envelopes&... envelopes);

  // Written only when it changes: a block at rest leaves the module's first line clean.
  void NoteProcessedOutputs(uint32_t count) {
    if (processedOutputs_ != count) processedOutputs_ = static_cast<uint16_t>(count);
  }

  std::string_view panelFailureText_;
};

namespace kd::frame {

template <typename Wet, typename... Values>
inline float WetSample(Wet& wet, uint32_t channel, float x, Values... values) {
  if constexpr (std::is_invocable_r_v<float, Wet&, uint32_t, float, Values...>) {
    return wet(channel, x, values...);
  } else {
    return wet(x, values...);
  }
}

// Whether input n and output n both have a connected buffer.
inline bool Live(const TModule& module, uint32_t n) {
  const TMod_APORT* in = module.audioInputs[n].get();
  const TMod_APORT* out = module.audioOutputs[n].get();
  return in && in->Connected() && in->Buffer() && out && out->Connected() && out->Buffer();
}

// Silences a connected output that has nothing to carry, so that nothing downstream reworks an old block.
inline void Silence(const TMod_APORT* output, uint32_t frames) {
  if (output && output->Connected() && output->Buffer()) std::fill_n(output->Buffer(), frames, 0.0f);
}

template <typename Envelope>
inline void SnapToTarget(Envelope& envelope) {
  if constexpr (requires { envelope.SnapToTarget(); }) envelope.SnapToTarget();
}

}  // namespace kd::frame

inline void TProcessingModule::TakeParameterEvents() {
  for (const auto& port : controlPorts) {
    TMB_Envelope* envelope = port ? port->envelope.get() : nullptr;
    if (envelope && port.get() != cutPort) port->SetValue(envelope->TakeBlockEvents(port->events));
  }
}

template <typename Pass>
void TProcessingModule::ForEachChannel(Pass&& pass) const {
  ForEachLinkedOutput(pass);
}

template <typename Wet, typename... Envelopes>
int TProcessingModule::ProcessChannels(const AUDIO_TOKEN& token, Wet&& wet, Envelopes&... envelopes) {
  TakeParameterEvents();
  const int cut = cutPort ? CheckBypass(token) : CUT_OPEN;
  if (cut == CUT_CLOSED) {
    NoteProcessedOutputs(0);
    FollowParameters();
    Bypassed(token);
    return 0;
  }
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  // At rest with the bypass open every output runs as a whole. Settled envelopes sit exactly on their
  // targets already, so the end of the block leaves them as they are.
  if constexpr (requires(const float* in, float* out) { wet.Block(in, out, frames, envelopes.Current()...); }) {
    if (cut == CUT_OPEN && (envelopes.IsSettled() && ...)) {
      RunWholeOutputs(wet, frames, envelopes.Current()...);
      return 0;
    }
  }
  RunFrames(cut, frames, wet, envelopes...);
  return 0;
}

template <typename Wet, typename... Values>
void TProcessingModule::RunWholeOutputs(Wet& wet, uint32_t frames, Values... values) {
  uint32_t processed = 0;
  ForEachLinkedOutput([&](uint32_t, const float* in, float* out) {
    ++processed;
    wet.Block(in, out, frames, values...);
  });
  NoteProcessedOutputs(processed);
}

template <typename Wet, typename... Envelopes>
void TProcessingModule::RunFrames(int cut, uint32_t frames, Wet& wet, Envelopes&... envelopes) {
  // The bypass's crossfade gain: 0 processed, 1 bypassed.
  auto* fade = cutPort ? static_cast<TMB_EnvelopeSA_LinFixSpeedTrigger*>(cutPort->envelope.get()) : nullptr;
  // Settled envelopes are not ticked, so a pass leaves them as the block found them.
  const bool moving = !(envelopes.IsSettled() && ...);
  uint32_t processed = 0;
  bool replay = false;
  ForEachLinkedOutput([&](uint32_t n, const float* in, float* out) {
    ++processed;
    if (replay) RestoreParameters();
    replay = moving;
    if (cut == CUT_OPEN) {
      kd::RunEnvelopes(
          frames,
          [&](uint32_t i, auto... values) { out[i] = kd::frame::WetSample(wet, n, in[i], values...); },
          envelopes...);
    } else {
      fade->RestoreState(cutPort->events);
      kd::RunEnvelopes(
          frames,
          [&](uint32_t i, float bypass, auto... values) {
            const float processed = kd::frame::WetSample(wet, n, in[i], values...);
            out[i] = bypass == 0.0f ? processed : bypass * out[i] + (1.0f - bypass) * processed;
          },
          *fade, envelopes...);
    }
  });
  NoteProcessedOutputs(processed);
  (kd::frame::SnapToTarget(envelopes), ...);
}
