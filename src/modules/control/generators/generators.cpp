/*
 * Builds the five test sources from constant descriptions and renders their blocks. SourceModule's
 * constructor turns a description into ports, with the Mute placed after the parameters, and each
 * Process first moves pending events into the envelopes, then asks for the mute state, then
 * renders, fades or writes silence. While muted the noises stand still but the sines keep their
 * phase moving. The sines also hold their frequency at half the sample rate, which Connect must
 * have set before Process runs.
 */
#include "modules/control/generators/generators.h"

#include <algorithm>
#include <memory>

#include "base/sample_format.h"
#include "dsp/acu/acu_tables.h"
#include "modules/processing/drive/drive_parameters.h"

namespace {

// These are indices into controlPorts and so must match the order of the description arrays below.
// A noise source has no FREQUENCY: its port 1 is the Mute.
enum SourceControl : uint32_t { AMPLITUDE = 0, FREQUENCY = 1 };

constexpr float kGlideTimeConstant = 0.0025f;

// -24 dB on the fader travel, smoothed on the gain event by event.
constexpr ParameterDescription Amplitude(std::string_view description) {
  return kd::drive::LevelParameter("Amplitude", description, -24.0f);
}

// The sine Mk1's Process casts the amplitude envelope to this very class, so the two must change
// together. The limits repeat the port's -150 .. 0 dB.
std::unique_ptr<TMB_Envelope> BlockLevelEnvelope(const TMod_CPORT& port) {
  auto envelope = std::make_unique<TMB_EnvelopeFA_RCFilterFVEC2>(port.hostCallback, port.Value().AsFloat(),
                                                                 -150.0f, 0.0f);
  envelope->SetTableRequest(kd::acu::kTypeLogTo0dB, kd::acu::kQualityAutomatic);
  return envelope;
}

std::unique_ptr<TMB_Envelope> GlideEnvelope(const TMod_CPORT& port) {
  // The sine Mk2's Process casts its frequency envelope to this same class. The time constant is
  // set here, once the envelope exists.
  auto envelope = RangeEnvelope<TMB_EnvelopeSA_RCFilter>(port);
  static_cast<TMB_EnvelopeSA_RCFilter&>(*envelope).InitTimeConstant(kGlideTimeConstant);
  return envelope;
}

constexpr ParameterDescription kNoiseControls[] = {Amplitude("This is the generator output volume")};

// Frequency names no envelope: Process picks up its new value with TakeBlockValue and retunes the
// oscillator once a block.
constexpr ParameterDescription kSine1Controls[] = {
    {.name = "Amplitude",
     .description = "This is the generator output amplitude (volume)",
     .value = -24.0f,
     .lower = -150.0f,
     .upper = 0.0f,
     .unit = UNIT_DECIBEL,
     .envelope = BlockLevelEnvelope,
     .timing = TIMING_BLOCK},
    {.name = "Frequency",
     .description = "This is the generator frequency",
     .value = 444.0f,
     .lower = 5.0f,
     .upper = 22050.0f,
     .unit = UNIT_HERTZ,
     .timing = TIMING_BLOCK},
};

constexpr ParameterDescription kSine2Controls[] = {
    Amplitude("This is the generator output amplitude (volume)"),
    {.name = "Frequency",
     .description = "This is the generator frequency",
     .value = 444.0f,
     .lower = 0.0f,
     .upper = 22050.0f,
     .unit = UNIT_HERTZ,
     .law = ParameterLaw::Log,
     .envelope = GlideEnvelope},
};

constexpr kd::generators::SourceDescription kWhite = {
    "White Noise WNG1",
    "White noise generator. Signal with a constant power spectral density. The color comes from the analogy "
    "with white light.",
    "MOD_WHITEGEN_SMALL_BMP",
    "ZN_MOD_WHITEGEN",
    "MOD WHITEGEN GET GUI",
    kNoiseControls};
constexpr kd::generators::SourceDescription kPink = {
    "Pink Noise PNG1",
    "Pink noise generator. Also known as 1/f noise, this kind of noise appears everywhere in Nature. It is "
    "also useful for system testing and for synthesis.",
    "MOD_PINKGEN_SMALL_BMP",
    "ZN_MOD_PINKGEN",
    "MOD PINKGEN GET GUI",
    kNoiseControls};
constexpr kd::generators::SourceDescription kBrown = {
    "Brown Noise BNG1",
    "Brown noise generator. This is the noise produced by Brownian motion. Has even more low frequency "
    "content than pink noise.",
    "MOD_BROWNGEN_SMALL_BMP",
    "ZN_MOD_BROWNGEN",
    "MOD BROWNGEN GET GUI",
    kNoiseControls};
constexpr kd::generators::SourceDescription kSine1 = {
    "Sin Test-Gen Mk1",
    "Simple sinusoid waveform generator. Might not be the purest sinus around but it's pretty efficient. Use "
    "this module for system test, not for synthesis!",
    "MOD_SINTESTGEN1_SMALL_BMP",
    "ZN_MOD_SIN_TESTGEN_MK1",
    "MOD SINTESTGEN MK1 GET GUI",
    kSine1Controls};
constexpr kd::generators::SourceDescription kSine2 = {
    "Sin Test-Gen Mk2",
    "Accurate sinusoid waveform generator. As close to a perfect sinus as is reasonably possible. Not very "
    "CPU efficient.",
    "MOD_SINTESTGEN2_SMALL_BMP",
    "ZN_MOD_SIN_TESTGEN2",
    "MOD SINTESTGEN-MK2 GET GUI",
    kSine2Controls};

uint32_t Frames(const AUDIO_TOKEN& token) { return std::min(token.frame_size, kd::frame::kMaxFrames); }

// Lowers a frequency above half the rate to it; answers half the rate.
float HoldBelowNyquist(TMod_CPORT& frequency, uint32_t sampleRate) {
  // At 32000 Hz the limit is 16000, so a port set to 22050 is lowered to 16000. The port itself
  // changes, not just the sound. Values that arrive after Connect are not lowered in the port; the
  // Process paths limit what they play.
  const float nyquist = SampleRateToFloat(sampleRate) * 0.5f;
  if (frequency.Value().AsFloat() > nyquist) frequency.SetValue(kd::ControlValue::FromFloat(nyquist));
  return nyquist;
}

}  // namespace

namespace kd::generators {

// The parameters take the ports from 0 up and the Mute takes the next one. A noise has Amplitude
// at 0 and Mute at 1, two ports in all; a sine has Amplitude, Frequency and Mute at 0, 1 and 2.
SourceModule::SourceModule(const kd::CoreCallback& host, const SourceDescription& description)
    : TModule(host), panelFailureText_(description.panelFailureText) {
  const auto parameterCount = static_cast<uint32_t>(description.parameters.size());
  TMod_IDC& id = identity;
  SetBuiltInIdentity(id, description.name, description.description, description.smallBitmap, MODULE_SOURCE);
  id.audioInputCount = 0;
  id.audioOutputCount = 1;
  id.controlPortCount = parameterCount + 1;
  id.hookSlotCount = 1;

  CreatePresetsPort(id.controlPortCount, id.controlPortCount, description.presetsTypeId);
  AllocControlPorts(id.controlPortCount);
  for (uint32_t k = 0; k < parameterCount; ++k)
    controlPorts[k] = MakeParameterPort(hostCallback, description.parameters[k]);
  // The index parameterCount is the last of the parameterCount + 1 ports allocated above, the one
  // the loop leaves empty.
  CreateCutPort(CPT_MUTE, parameterCount);
  AllocAudioOutputs(1);
  CreateAudioPortGroup(PORT_OUTPUT, 0, 1, 0, "Output", nullptr, 0);
  AllocHookSlots(1);
  CreateHookSlot(HOOK_OUTPUTS, 0, 0);
  TakeSnapshot();
}

ModulePanel* SourceModule::GetGUI() { return BuildPanel(panelFailureText_); }

void SourceModule::TakeParameterEvents() {
  for (const auto& port : controlPorts) {
    // The Mute is left out because CheckMute handles it, and a port without an envelope has
    // nothing here to take its events.
    if (port.get() == cutPort || !port->envelope) continue;
    // The envelope's result is written back to the port, so that Value() gives the current setting
    // when a muted block sets the gain from it.
    port->SetValue(port->envelope->ProcessEvents(port->events));
  }
}

template <typename Noise>
int NoiseGenerator<Noise>::Process(const AUDIO_TOKEN& token) {
  // Events are taken before the mute check, so changes made while muted are not lost.
  TakeParameterEvents();
  TMod_CPORT& amplitude = *controlPorts[AMPLITUDE];
  auto& gain = static_cast<TMB_EnvelopeSA_RCFilterFVEC2&>(*amplitude.envelope);
  const int cut = CheckMute(token);
  float* out = Output();
  const uint32_t frames = Frames(token);
  if (cut == CUT_CLOSED) {
    // The noise holds still while muted.
    if (out) std::fill_n(out, frames, 0.0f);
    // Puts the gain straight at the current amplitude, so that un-muting does not begin with a
    // glide from the level before the mute.
    gain.SetValue(amplitude.Value());
    return 0;
  }
  if (out) {
    kd::RunEnvelopes(
        frames, [&](uint32_t i, float g) { out[i] = g * noise_.Tick(); }, gain);
  }
  gain.Settle();
  // The block is rendered at full level first and the fade is then applied over it, so this must
  // follow the rendering.
  if (cut == CUT_FADING) ApplyMuteFade(token);
  return 0;
}

// Process is defined in this file while the header declares these instantiations extern. A further
// noise type needs a line in both places.
template class NoiseGenerator<TMB_WhiteNoise2>;
template class NoiseGenerator<TMB_PinkNoise>;
template class NoiseGenerator<TMB_BrownNoise>;

}  // namespace kd::generators

TModule_WHITEGEN::TModule_WHITEGEN(const kd::CoreCallback& host) : NoiseGenerator(host, kWhite) {}
TModule_PINKGEN::TModule_PINKGEN(const kd::CoreCallback& host) : NoiseGenerator(host, kPink) {}
TModule_BROWNGEN::TModule_BROWNGEN(const kd::CoreCallback& host) : NoiseGenerator(host, kBrown) {}

TModule_SINTESTGEN1::TModule_SINTESTGEN1(const kd::CoreCallback& host) : SourceModule(host, kSine1) {}

// Limits only what the oscillator gets; the port keeps the higher value. nyquist_ must be current,
// which is why Connect sets it before calling this.
void TModule_SINTESTGEN1::Tune(float hertz) { oscillator_.SetFrequency(std::min(hertz, nyquist_)); }

int TModule_SINTESTGEN1::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  nyquist_ = HoldBelowNyquist(*controlPorts[FREQUENCY], token.sample_rate);
  oscillator_.SetSampleRate(SampleRateToFloat(token.sample_rate));
  Tune(controlPorts[FREQUENCY]->Value().AsFloat());
  return 0;
}

int TModule_SINTESTGEN1::Process(const AUDIO_TOKEN& token) {
  TakeParameterEvents();
  TMod_CPORT& amplitude = *controlPorts[AMPLITUDE];
  auto& gain = static_cast<TMB_EnvelopeFA_RCFilterFVEC2&>(*amplitude.envelope);
  // Done before the mute check, so a frequency changed while muted also steers the silent
  // oscillator.
  if (TakeBlockValue(*controlPorts[FREQUENCY])) Tune(controlPorts[FREQUENCY]->Value().AsFloat());
  const int cut = CheckMute(token);
  float* out = Output();
  const uint32_t frames = Frames(token);
  if (cut == CUT_CLOSED) {
    // The oscillator runs on, so that un-muting resumes at the phase it would have had.
    for (uint32_t i = 0; i < frames; ++i) oscillator_.Advance();
    if (out) std::fill_n(out, frames, 0.0f);
    gain.SetValue(amplitude.Value());
  } else {
    kd::RunEnvelopes(
        frames,
        [&](uint32_t i, float g) {
          // The oscillator ticks even when there is no output buffer, so the phase goes on as it
          // does under mute.
          const auto y = static_cast<float>(oscillator_.Tick() * g);
          if (out) out[i] = y;
        },
        gain);
    gain.SnapToTarget();
    if (cut == CUT_FADING) ApplyMuteFade(token);
  }
  // Both branches have advanced the oscillator, so the phase is wrapped after either one.
  oscillator_.WrapPhase();
  return 0;
}

TModule_SINTESTGEN2::TModule_SINTESTGEN2(const kd::CoreCallback& host) : SourceModule(host, kSine2) {}

int TModule_SINTESTGEN2::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  TMod_CPORT& frequency = *controlPorts[FREQUENCY];
  nyquist_ = HoldBelowNyquist(frequency, token.sample_rate);
  // A frequency held at Connect starts there rather than gliding down to it.
  frequency.envelope->SetValue(frequency.Value());
  // The frequency read here has already been held to half the rate, so it needs no further limit.
  oscillator_.Reset(SampleRateToFloat(token.sample_rate), frequency.Value().AsFloat());
  return 0;
}

int TModule_SINTESTGEN2::Process(const AUDIO_TOKEN& token) {
  TakeParameterEvents();
  auto& gain = static_cast<TMB_EnvelopeSA_RCFilterFVEC2&>(*controlPorts[AMPLITUDE]->envelope);
  auto& glide = static_cast<TMB_EnvelopeSA_RCFilter&>(*controlPorts[FREQUENCY]->envelope);
  const int cut = CheckMute(token);
  float* out = Output();
  const uint32_t frames = Frames(token);
  if (cut == CUT_CLOSED) {
    for (uint32_t i = 0; i < frames; ++i) {
      // Does the phase step by hand, without computing a sine. The glide ticks here as well, so a
      // frequency change made while muted has run its course as usual by the time the sound
      // returns.
      oscillator_.increment = std::min(glide.Tick(), nyquist_) * oscillator_.radians_per_hertz;
      oscillator_.phase += oscillator_.increment;
    }
    if (out) std::fill_n(out, frames, 0.0f);
    gain.SetValue(controlPorts[AMPLITUDE]->Value());
  } else {
    kd::RunEnvelopes(
        frames,
        [&](uint32_t i, float hertz, float g) {
          // The limit is applied to each frame because the glide itself may run above half the
          // rate when an event asks for more.
          const auto y = static_cast<float>(g * oscillator_.Tick(std::min(hertz, nyquist_)));
          if (out) out[i] = y;
        },
        glide, gain);
    gain.Settle();
    glide.SnapToTarget();
    if (cut == CUT_FADING) ApplyMuteFade(token);
  }
  // The phase grows by an increment each frame in both branches; wrapping it once a block keeps it
  // from losing precision as it grows.
  oscillator_.WrapPhase();
  return 0;
}
