/*
 * Modulates eight signals with one carrier, taken from the ninth input if it is connected and
 * otherwise from an internal oscillator. The Law parameter supplies the description and the
 * formula, so ring and amplitude modulation share everything else. Connect settles the choice of
 * carrier and sizes the buffer for the internal one, which Process depends on. Process prepares
 * the carrier for the whole block first and then runs the channels over it, fading against the
 * bypassed signal when the bypass is moving.
 */
#include "modules/processing/modulation/modulators.h"

#include <algorithm>
#include <new>

#include "base/sample_format.h"
#include "modules/processing/drive/drive_parameters.h"

namespace kd::modulation {
namespace {

// The indices match the order of both parameter arrays below: leakage or depth first, carrier
// frequency second.
enum Port : uint32_t { kAmount, kFrequency };

// The default of 0.01 Hz lies within both ranges used below, being the lowest value of the ring
// modulator's.
constexpr ParameterDescription CarrierFrequency(float lower, float upper) {
  return {.name = "Carrier frequency",
          .description = "This is the internal carrier frequency.",
          .value = 0.01f,
          .lower = lower,
          .upper = upper,
          .unit = UNIT_HERTZ,
          .law = ParameterLaw::Log,
          .envelope = RangeEnvelope<TMB_EnvelopeSA_RCFilter>};
}

constexpr ParameterDescription kRingParameters[] = {
    kd::drive::Percent("Leakage", "Amount of signal leakage to emulate vintage gears.", 0.0f),
    CarrierFrequency(0.01f, 11000.0f)};
constexpr ParameterDescription kAmplitudeParameters[] = {
    kd::drive::Percent("Depth", "This is the modulation depth.", 0.0f), CarrierFrequency(0.001f, 100.0f)};

// Eight signal inputs and the carrier.
constexpr ProcessingModuleDescription WithCarrierInput(ProcessingModuleDescription description) {
  description.inputs = 9;
  return description;
}

constexpr ProcessingModuleDescription kRing = WithCarrierInput(kd::drive::EightChannel(
    "Ring Modulator",
    "Simple ring modulator with internal or external carrier. Ring modulates the input with the internal "
    "carrier "
    "or with the signal connected to the second input, if present.",
    "MOD_RINGMODULATOR_SMALL_BMP", "ZN_MOD_RINGMODULATOR", "MOD RING MODULATOR GET GUI", kRingParameters));

constexpr ProcessingModuleDescription kAmplitude = WithCarrierInput(kd::drive::EightChannel(
    "Amplitude Modulator",
    "Simple amplitude modulator with internal or external carrier. Can produce tremolo effects. Any signal "
    "connected to the second input can be used as carrier (modulation source)",
    "MOD_AMPMODULATOR_SMALL_BMP", "ZN_MOD_AMPMODULATOR", "MOD AMP MODULATOR GET GUI", kAmplitudeParameters));

}  // namespace

// The constructor template fetches its description through these, which lets the descriptions stay
// local to this file.
const ProcessingModuleDescription& RingLaw::Description() { return kRing; }
const ProcessingModuleDescription& AmplitudeLaw::Description() { return kAmplitude; }

}  // namespace kd::modulation

template <typename Law>
TModule_X_MODULATOR<Law>::TModule_X_MODULATOR(const kd::CoreCallback& host)
    : TProcessingModule(host, Law::Description()) {
  // The ninth input is the carrier, a group of its own, with a tap of its own between the inputs and the
  // outputs.
  audioInputs.clear();
  // Nine ports are allocated, but the group call fills only the first eight; the carrier is put in
  // its place by hand.
  AllocAudioInputs(9);
  CreateAudioPortGroup(PORT_INPUT, 0, 8, 0, "Input", nullptr, 0);
  audioInputs[kCarrierInput] = std::make_unique<TMod_APORT>("Carrier", PORT_INPUT, 0, 1, nullptr, 0);
  hookSlots.clear();
  identity.hookSlotCount = 3;
  AllocHookSlots(3);
  // Tap 0 is on group 0, the eight signals, tap 1 on group 1, the carrier, and tap 2 on all
  // outputs.
  CreateHookSlot(HOOK_INPUTS, 0, 0);
  CreateHookSlot(HOOK_INPUTS, 1, 1);
  CreateHookSlot(HOOK_OUTPUTS, 2, kAllPorts);
}

template <typename Law>
int TModule_X_MODULATOR<Law>::Connect(const AUDIO_TOKEN& token) {
  using namespace kd::modulation;
  if (TProcessingModule::Connect(token) != 0) return 1;
  ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kFrequency).SetTimeConstant(0.0025f);
  oscillator_.Reset(SampleRateToFloat(token.sample_rate), controlPorts[kFrequency]->Value().AsFloat());
  // The choice of carrier is made here and stored, so that it agrees with the size of carrier_ for
  // as long as the module stays connected.
  const bool internal = !audioInputs[kCarrierInput]->Connected();
  internalCarrier_.store(internal, std::memory_order_relaxed);
  try {
    if (internal) {
      // Sizing the buffer here spares Process from allocating. If memory runs out, Connect reports
      // failure with 1 and lets no exception escape.
      carrier_.assign(std::min(token.frame_size, kd::frame::kMaxFrames), 0.0f);
    } else {
      carrier_ = {};
    }
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}

template <typename Law>
int TModule_X_MODULATOR<Law>::Disconnect() {
  if (TProcessingModule::Disconnect() != 0) return 1;
  // Emptied only once the base has disconnected; if that fails, the buffer is kept.
  carrier_ = {};
  return 0;
}

template <typename Law>
int TModule_X_MODULATOR<Law>::Process(const AUDIO_TOKEN& token) {
  using namespace kd::modulation;
  TakeParameterEvents();
  auto& amount = ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kAmount);
  auto& frequency = ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(kFrequency);
  const bool internal = UsesInternalCarrier();
  // A block is never longer than the one the module was connected with; the internal carrier is sized so.
  const uint32_t frames =
      std::min(token.frame_size, internal ? static_cast<uint32_t>(carrier_.size()) : kd::frame::kMaxFrames);
  const int cut = CheckBypass(token);
  // The fully bypassed case computes no modulation and returns early, but first brings both
  // envelopes up to date.
  if (cut == CUT_CLOSED) {
    // The internal oscillator runs on unheard, so that it is in phase when the bypass is released.
    if (internal) {
      kd::RunEnvelopes(
          frames,
          [this](uint32_t, float hertz) {
            oscillator_.increment = hertz * oscillator_.radians_per_hertz;
            oscillator_.phase += oscillator_.increment;
          },
          frequency);
    } else {
      // An external carrier leaves the frequency control without an oscillator to drive, so its
      // envelope simply takes the control's value.
      frequency.SetValue(controlPorts[kFrequency]->Value());
    }
    amount.SetValue(controlPorts[kAmount]->Value());
    return 0;
  }

  // Zeros stand in as the carrier if the external port has no buffer to read.
  const float* carrier = kd::frame::kSilence.data();
  if (internal) {
    oscillator_.WrapPhase();
    float* buffer = carrier_.data();
    // The carrier is rendered once, ahead of the channels. All eight then use the same samples,
    // and the oscillator advances by one block and not by eight.
    kd::RunEnvelopes(
        frames, [&](uint32_t i, float hertz) { buffer[i] = oscillator_.Tick(hertz); }, frequency);
    carrier = buffer;
  } else if (const TMod_APORT& port = *audioInputs[kCarrierInput]; port.Connected() && port.Buffer()) {
    carrier = port.Buffer();
  }

  const double drive = shaper_.drive;
  auto& fade = static_cast<TMB_EnvelopeSA_LinFixSpeedTrigger&>(*cutPort->envelope);
  ForEachChannel([&](uint32_t, const float* in, float* out) {
    // Each channel replays the same movement of the amount control from its saved state, so all of
    // them are modulated alike.
    amount.RestoreState(controlPorts[kAmount]->events);
    if (cut == CUT_OPEN) {
      kd::RunEnvelopes(
          frames,
          [&](uint32_t i, float a) { out[i] = Law::Modulate(in[i], carrier[i], Law::Amount(a), drive); },
          amount);
    } else {
      fade.RestoreState(cutPort->events);
      kd::RunEnvelopes(
          frames,
          [&](uint32_t i, float bypass, float a) {
            const float y = Law::Modulate(in[i], carrier[i], Law::Amount(a), drive);
            // out[i] already holds the signal heard at full bypass and is mixed in place. With
            // bypass at 0.25, 0.8 in out[i] and a y of 0.4, the result is 0.2 + 0.3 = 0.5. At
            // exactly 0 the old content is ignored.
            out[i] = bypass == 0.0f ? y : bypass * out[i] + (1.0f - bypass) * y;
          },
          fade, amount);
    }
  });
  // Done after the last channel, since the channels still replay the amount's ramp until then.
  // With an external carrier the frequency envelope has not run in this block, and this settles it
  // too.
  amount.SnapToTarget();
  frequency.SnapToTarget();
  return 0;
}

// The template's members are defined in this file, so both laws are instantiated here; a further
// law would need its own line.
template class TModule_X_MODULATOR<kd::modulation::RingLaw>;
template class TModule_X_MODULATOR<kd::modulation::AmplitudeLaw>;
