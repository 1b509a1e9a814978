// The cut port (a module's mute or bypass switch) and the processing helpers around it: the 9 ms fades, the
// pass-through copy, output clearing and sanitising.
#include <algorithm>
#include <bit>
#include <cstring>

#include "base/log.h"
#include "dsp/blocks/linear_envelopes.h"
#include "framework/module.h"

namespace {

// Percent of the distance between the fade's levels a second: a full fade takes sample rate / 111 frames,
// about 9 ms at any rate.
constexpr float kCutSpeed = 11100.0f;

TMB_EnvelopeSA_LinFixSpeedTrigger& CutEnvelope(const TMod_CPORT& port) {
  return static_cast<TMB_EnvelopeSA_LinFixSpeedTrigger&>(*port.envelope);
}

float* Buffer(const std::unique_ptr<TMod_APORT>& port) {
  return port && port->Connected() ? port->Buffer() : nullptr;
}

}  // namespace

void TModule::CreateCutPort(uint32_t type, uint32_t index) {
  if (cutPort) return;
  if (type != CPT_MUTE && type != CPT_BYPASS) {
    TDELWIN::LogUXError("INVALID TYPE FOR CUT-PORT");
    return;
  }
  if (index >= controlPorts.size()) {
    TDELWIN::LogUXError("CPORT CONTAINER MUST BE CREATED PRIOR TO CUTPORT CREATION");
    return;
  }
  std::unique_ptr<TMod_CPORT> port;
  if (type == CPT_MUTE) {
    port =
        TMod_CPORT::ConstructSwitch(hostCallback, CPT_MUTE, TIMING_SAMPLE, "Mute",
                                    "This control allows to mute the module output(s)", 0, UNIT_NONE, true);
    port->envelope = std::make_unique<TMB_EnvelopeSA_LinFixSpeedTrigger>(0, 0.0f, 1.0f);
  } else {
    port = TMod_CPORT::ConstructSwitch(hostCallback, CPT_BYPASS, TIMING_SAMPLE, "Bypass",
                                       "This control allows to bypass the module", 0, UNIT_NONE, true);
    port->envelope = std::make_unique<TMB_EnvelopeSA_LinCrossfadeTrigger>(0, 1.0f, 0.0f);
  }
  cutPort = port.get();
  controlPorts[index] = std::move(port);
}

void TModule::SetCutPortSpeed() {
  if (cutPort && cutPort->envelope) CutEnvelope(*cutPort).SetSpeed(kCutSpeed);
}

void TModule::TakeCutEvents(const AUDIO_TOKEN& token) {
  // The fade's class is known: its operations are called directly.
  TMB_EnvelopeSA_LinFixSpeedTrigger& fade = CutEnvelope(*cutPort);
  cutPort->SetValue(fade.TMB_EnvelopeSA_LinFixSpeedTrigger::ProcessEvents(cutPort->events));
  fade.TMB_EnvelopeSA_LinFixSpeedTrigger::SaveState();
  cutEventsBlock_ = token.sample_position;
}

int TModule::CheckMute(const AUDIO_TOKEN& token) {
  TakeCutEvents(token);
  if (!CutEnvelope(*cutPort).IsSettled()) return CUT_FADING;
  return cutPort->Value().IsOn() ? CUT_CLOSED : CUT_OPEN;
}

void TModule::ApplyMuteFade(const AUDIO_TOKEN& token) {
  TMB_EnvelopeSA_LinFixSpeedTrigger& fade = CutEnvelope(*cutPort);
  if (cutEventsBlock_ != token.sample_position) TakeCutEvents(token);
  ForEachLinkedOutput([&](uint32_t, const float*, float* out) {
    fade.RestoreState(cutPort->events);
    kd::RunEnvelopes(
        token.frame_size, [out](uint32_t i, float gain) { out[i] *= gain; }, fade);
  });
}

void TModule::RunMuteFade(const AUDIO_TOKEN& token) {
  TakeCutEvents(token);
  ApplyMuteFade(token);
}

int TModule::CheckBypass(const AUDIO_TOKEN& token) {
  TakeCutEvents(token);
  if (!CutEnvelope(*cutPort).IsSettled()) {
    PassThroughAudio(token);
    return CUT_FADING;
  }
  if (cutPort->Value().IsOn()) {
    PassThroughAudio(token);
    return CUT_CLOSED;
  }
  return CUT_OPEN;
}

void TModule::ApplyBypassFade(const AUDIO_TOKEN& token) {
  // Most blocks: taking no events would only write back the values the fade and the port already hold.
  if (bypassAtRest_ && !cutPort->events && !cutPort->Value().IsOn()) return;
  MoveBypassFade(token);
}

__attribute__((noinline)) void TModule::MoveBypassFade(const AUDIO_TOKEN& token) {
  if (cutEventsBlock_ != token.sample_position) TakeCutEvents(token);
  TMB_EnvelopeSA_LinFixSpeedTrigger& fade = CutEnvelope(*cutPort);
  fade.RestoreState(cutPort->events);
  bypassAtRest_ = false;
  if (fade.IsSettled() && fade.Current() == 0.0f) {
    // At rest and not bypassed: nothing to mix.
    bypassAtRest_ = !cutPort->events && !cutPort->Value().IsOn();
    return;
  }
  for (uint32_t j = 0; j < audioOutputs.size(); ++j) {
    float* out = Buffer(audioOutputs[j]);
    if (!out) continue;
    const uint32_t source = j < audioInputs.size() ? j : 0;
    const float* dry = source < audioInputs.size() ? Buffer(audioInputs[source]) : nullptr;
    fade.RestoreState(cutPort->events);
    // At the ends of the fade one side alone is taken, so that a non-finite sample on the silent side stays
    // out of the result.
    kd::RunEnvelopes(
        token.frame_size,
        [out, dry](uint32_t i, float g) {
          const float input = dry ? dry[i] : 0.0f;
          out[i] = g == 0.0f ? out[i] : g == 1.0f ? input : (1.0f - g) * out[i] + g * input;
        },
        fade);
  }
}

void TModule::SanitizeOutputs(const AUDIO_TOKEN& token) {
  ForEachLinkedOutput([&](uint32_t, const float*, float* out) {
    for (uint32_t i = 0; i < token.frame_size; ++i) {
      if ((std::bit_cast<uint32_t>(out[i]) & 0x7F800000u) == 0x7F800000u) out[i] = 0.0f;
    }
  });
}

void TModule::ClearOutput(uint32_t output, uint32_t frames, uint32_t first) {
  if (output >= audioOutputs.size() || !audioOutputs[output] || !audioOutputs[output]->Buffer()) return;
  std::fill_n(audioOutputs[output]->Buffer() + first, frames, 0.0f);
}

void TModule::PassThroughAudio(const AUDIO_TOKEN& token) {
  ForEachLinkedOutput([&](uint32_t, const float* in, float* out) {
    if (in == kd::frame::kSilence.data()) {
      std::fill_n(out, token.frame_size, 0.0f);
    } else if (in != out) {
      std::memcpy(out, in, token.frame_size * sizeof(float));
    }
  });
}
