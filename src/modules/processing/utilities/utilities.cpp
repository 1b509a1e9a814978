/*
 * Filters, splits, converts and balances audio in small independent modules. The DC blocker, the
 * crossover and the low-pass keep filter state per channel, which Connect supplies with
 * coefficients for the sample rate and Process advances. The crossover and the low-pass recompute
 * a channel's coefficients when the smoothed frequency differs from the one they were made from.
 * The mid/side converter is one template for both directions and keeps no state. The balance adds
 * just a gain law to GainPairModule, which does its processing.
 */
#include "modules/processing/utilities/utilities.h"

#include <algorithm>
#include <cmath>

#include "base/sample_format.h"
#include "dsp/blocks/denormal.h"
#include "modules/processing/drive/drive_parameters.h"

namespace {

using kd::frame::Live;
using kd::frame::Silence;

// The pole of a DC blocker at 20 Hz: 1 - 2 pi 20 / rate.
constexpr double kTwoPiTwenty = 125.66370614359172;

constexpr ProcessingModuleDescription kDcBlocker = {
    .name = "DC Blocker",
    .description =
        "Simple DC blocking filter. Use it to filter live inputs to remove any microphone or "
        "conversion-induced DC offset.",
    .smallBitmap = "MOD_DCBLOCKER_SMALL_BMP",
    .panelFailureText = "DC BLOCKER GET GUI",
    .inputs = 8,
    .outputs = 8,
    .bypass = false};

// The port has an envelope of its own that Connect and Process fetch as
// TMB_EnvelopeSA_LinFixSpeed.
constexpr ParameterDescription kCrossoverPorts[] = {
    kd::drive::Frequency("Frequency", "Crossover frequency.", 1000.0f, 20.0f, 20000.0f)};
constexpr ProcessingModuleDescription kCrossover = {
    .name = "2-Band Crossover",
    .description = "2-band signal splitter using 3rd order allpass filters in Linkwitz-Riley configuration.",
    .smallBitmap = "MOD_CROSSOVER2LR3_SMALL_BMP",
    .presetsTypeId = "ZN_MOD_CROSSOVER2LR3",
    .panelFailureText = "CROSSOVER 2LR3 GET GUI",
    .inputs = 8,
    .outputs = 16,
    .bypass = false,
    .parameters = kCrossoverPorts};

// The enumerators index kLowPassPorts, so both have to keep the same order.
enum LowPassPort : uint32_t { kFrequency, kGain };
constexpr ParameterDescription kLowPassPorts[] = {
    kd::drive::Frequency("Frequency", "This is the filter cutoff frequency", 22000.0f, 10.0f, 22000.0f),
    kd::drive::RcGainParameter(),
};
constexpr ProcessingModuleDescription kLowPass = kd::drive::EightChannel(
    "RC Lowpass 24", "IIR low-pass filter, RC Simulation, order 1 x 4 (-24dB/octave)",
    "MOD_RC_LOWPASS24_SMALL_BMP", "ZN_MOD_RC_LOWPASS24", "RC-LOWPASS 24 GET GUI", kLowPassPorts);

constexpr ProcessingModuleDescription kEncoder = {.name = "L/R to M/S Converter",
                                                  .description = "Convert a L/R signal pair to M/S signals.",
                                                  .smallBitmap = "MOD_CONVERT_LRMS_SMALL_BMP",
                                                  .panelFailureText = "CONVERT LRMS GET GUI",
                                                  .bypass = false};
constexpr ProcessingModuleDescription kDecoder = {
    .name = "M/S to L/R Converter",
    .description = "Convert a M/S signal pair back to L/R signals.",
    .smallBitmap = "MOD_CONVERT_MSLR_SMALL_BMP",
    .panelFailureText = "CONVERT MSLR GET GUI",
    .bypass = false};

// The balance has no envelope of its own: the module smooths the two gains.
constexpr ParameterDescription kBalancePorts[] = {
    {.name = "Balance",
     .description = "Stereo balance between left and right audio output channels.",
     .value = 0.5f,
     .lower = 0.0f,
     .upper = 1.0f,
     .law = ParameterLaw::Pan,
     .detent = ParameterDetent{.position = 0.5f, .tolerance = 0.009f, .holdCount = 10}}};
// Not in place: a mono source feeds both sides, and the left output is written before the right
// side reads its input.
constexpr ProcessingModuleDescription kBalance = {
    .name = "Stereo Balance",
    .description =
        "Simple linear (dB) stereo balance. Center point is at 0dB. Works on mono or stereo sources.",
    .smallBitmap = "MOD_STEREO_BALANCE_SMALL_BMP",
    .presetsTypeId = "ZN_MOD_STEREOBALANCE",
    .panelFailureText = "STEREO BALANCE GET GUI",
    .inPlace = false,
    .bypass = false,
    .parameters = kBalancePorts};

}  // namespace

TModule_DCBLOCKER::TModule_DCBLOCKER(const kd::CoreCallback& host) : TProcessingModule(host, kDcBlocker) {}

int TModule_DCBLOCKER::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  // At 44100 Hz the pole is 1 - 125.66 / 44100 = 0.99715.
  const double pole = 1.0 - kTwoPiTwenty / SampleRateToReal(token.sample_rate);
  for (TMB_DCBlock& blocker : blockers_) blocker.R = pole;  // the states carry on
  return 0;
}

int TModule_DCBLOCKER::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  for (uint32_t n = 0; n < 8; ++n) {
    // The buffers below are used without a null test, so this check has to come first. A channel
    // that is not live does not run its blocker, whose state stands still meanwhile.
    if (!Live(*this, n)) {
      Silence(audioOutputs[n].get(), frames);
      continue;
    }
    const float* in = audioInputs[n]->Buffer();
    float* out = audioOutputs[n]->Buffer();
    TMB_DCBlock& blocker = blockers_[n];
    for (uint32_t i = 0; i < frames; ++i) out[i] = blocker.Tick(in[i]);
  }
  return 0;
}

TModule_CROSSOVER_2LR3::TModule_CROSSOVER_2LR3(const kd::CoreCallback& host)
    : TProcessingModule(host, kCrossover) {
  // Each band is a group of eight outputs with a tap of its own.
  audioOutputs.clear();
  // Outputs 0 to 7 carry the low band and 8 to 15 the high band; Process relies on this layout
  // when it pairs n with 8 + n.
  AllocAudioOutputs(16);
  hookSlots.clear();
  identity.hookSlotCount = 3;
  AllocHookSlots(3);
  // Slot 0 taps all the inputs, slot 1 output group 0 and slot 2 output group 1. The groups are
  // created before the slots that refer to them.
  CreateHookSlot(HOOK_INPUTS, 0, kAllPorts);
  CreateAudioPortGroup(PORT_OUTPUT, 0, 8, 0, "Low band", nullptr, 0);
  CreateAudioPortGroup(PORT_OUTPUT, 8, 8, 1, "High band", nullptr, 0);
  CreateHookSlot(HOOK_OUTPUTS, 1, 0);
  CreateHookSlot(HOOK_OUTPUTS, 2, 1);
}

int TModule_CROSSOVER_2LR3::Connect(const AUDIO_TOKEN& token) {
  if (TProcessingModule::Connect(token) != 0) return 1;
  rate_ = SampleRateToReal(token.sample_rate);
  ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(0).SetSpeed(30.0f);  // the whole range in 3.33 s
  const float hertz = controlPorts[0]->Value().AsFloat();
  // Coefficients are designed here whether or not the frequency changed, because Process compares
  // the frequency alone and would miss a new sample rate.
  for (Channel& c : channels_) {
    c.k = kd::crossover::DesignSplit(hertz, rate_);
    c.hertz = hertz;
  }
  return 0;
}

// Splits each channel with two allpass filters, one of first and one of second order: their sum is
// the low band and their difference the high band. The two bands add up to twice the first
// filter's output, so together they keep the level of the input at every frequency.
int TModule_CROSSOVER_2LR3::Process(const AUDIO_TOKEN& token) {
  using kd::FlushDenormal;
  TakeParameterEvents();
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  auto& frequency = ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(0);
  for (uint32_t n = 0; n < 8; ++n) {
    float* low = audioOutputs[n]->Buffer();
    float* high = audioOutputs[8 + n]->Buffer();
    const TMod_APORT& input = *audioInputs[n];
    if (!input.Connected() || !input.Buffer()) {
      Silence(audioOutputs[n].get(), frames);
      Silence(audioOutputs[8 + n].get(), frames);
      continue;
    }
    const float* in = input.Buffer();
    Channel& c = channels_[n];
    // Every channel runs the same frequency ramp, so the envelope is set back before each one;
    // otherwise the next channel would start where the last one ended.
    RestoreParameters();
    kd::RunEnvelopes(
        frames,
        [&](uint32_t i, float hertz) {
          // The frequency is remembered per channel, since each channel goes through the ramp
          // separately. A steady frequency costs one comparison per frame.
          if (hertz != c.hertz) {
            c.k = kd::crossover::DesignSplit(hertz, rate_);
            c.hertz = hertz;
          }
          // The halving makes up for adding two filters of unit gain. A steady input of 0.8 gives
          // x = 0.4 and, once settled, y1 = y2 = 0.4, so the low band is 0.8 and the high band 0.
          const double x = 0.5 * in[i];
          // On the right-hand side c.y1 is still the output of the previous frame, and c.x1 the
          // previous input.
          c.y1 = FlushDenormal(c.k.K * (x - c.y1) + c.x1);
          c.y2 = FlushDenormal(c.k.A2 * (x - c.z2) + c.k.A1 * (c.x1 - c.z1) + c.x2);
          // The histories shift after both outputs are computed, older value first; the other way
          // round, x2 and z2 would receive the current frame.
          c.x2 = c.x1;
          c.x1 = x;
          c.z2 = c.z1;
          c.z1 = c.y2;
          // The input sample is read: the low band may share its buffer.
          if (low) low[i] = static_cast<float>(c.y1 + c.y2);
          if (high) high[i] = static_cast<float>(c.y1 - c.y2);
        },
        frequency);
  }
  return 0;
}

TModule_RCLOWPASS24::TModule_RCLOWPASS24(const kd::CoreCallback& host) : TProcessingModule(host, kLowPass) {}

// The four stages are identical, so the cutoff is computed for the first and its two coefficients
// are copied. An unchanged frequency returns at once.
void TModule_RCLOWPASS24::Channel::Follow(float f) {
  if (f == hertz) return;
  hertz = f;
  stages[0].SetCutoff(f);
  for (uint32_t s = 1; s < 4; ++s) {
    stages[s].c = stages[0].c;
    stages[s].g = stages[0].g;
  }
}

int TModule_RCLOWPASS24::Connect(const AUDIO_TOKEN& token) {
  if (TProcessingModule::Connect(token) != 0) return 1;
  const double rate = SampleRateToReal(token.sample_rate);
  const float hertz = controlPorts[kFrequency]->Value().AsFloat();
  for (Channel& channel : channels_) {
    for (TMB_RCFilter_LP& stage : channel.stages) stage.sample_rate = rate;
    // Clearing the remembered frequency forces Follow to recompute for the new rate even if the
    // port has not moved; the port's lower limit is 10 Hz, so 0 cannot match it. The stages need
    // their rate before that.
    channel.hertz = 0.0f;
    channel.Follow(hertz);
  }
  // The speed reads as percent of the range per second: 100 / 1000 = 0.1 s, just as 30 gives 3.33
  // s in the crossover.
  ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kFrequency).SetSpeed(1000.0f);  // the whole range in 0.1 s
  return 0;
}

// Notes which channels are live before the run, so that the lambda tests a stored flag per sample.
// A channel that is not live skips Follow and catches up on its first live sample, because it
// compares against its own remembered frequency.
int TModule_RCLOWPASS24::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  for (uint32_t n = 0; n < 8; ++n) {
    live_[n] = Live(*this, n);
    if (!live_[n]) Silence(audioOutputs[n].get(), frames);
  }
  return ProcessChannels(
      token,
      [this](uint32_t n, float x, float hertz, float gain) {
        if (!live_[n]) return 0.0f;
        Channel& c = channels_[n];
        c.Follow(hertz);  // the arc tangent runs only while the frequency ramps
        // The gain comes before the filters, so their four stages also smooth the steps of a
        // moving gain.
        auto s = static_cast<float>(double{gain} * x);
        for (TMB_RCFilter_LP& stage : c.stages) s = stage.Tick(s);
        return s;
      },
      ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kFrequency),
      ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(kGain));
}

void TModule_RCLOWPASS24::Bypassed(const AUDIO_TOKEN&) {
  // A frequency changed while bypassed reaches every stage at once; the states stay as they are.
  const float hertz = controlPorts[kFrequency]->Value().AsFloat();
  for (Channel& channel : channels_) channel.Follow(hertz);
}

// The base class starts from the description of the chosen direction; the ports on the
// middle/sides side are then replaced by two of their own.
template <bool Decode>
TModule_CONVERT<Decode>::TModule_CONVERT(const kd::CoreCallback& host)
    : TProcessingModule(host, Decode ? kDecoder : kEncoder) {
  // The middle/sides side is two single ports of their own groups.
  auto& pair = Decode ? audioInputs : audioOutputs;
  pair.clear();
  const uint32_t direction = Decode ? PORT_INPUT : PORT_OUTPUT;
  if (Decode) {
    AllocAudioInputs(2);
  } else {
    AllocAudioOutputs(2);
  }
  CreateAudioPortGroup(direction, 0, 1, 0, "Middle (M)", nullptr, 0);
  CreateAudioPortGroup(direction, 1, 1, 1, "Sides (S)", nullptr, 0);
}

// Sum and difference serve both directions. Left 0.6 and right 0.2 encode to M = 0.8 and S = 0.4,
// which decode to (0.8 + 0.4) / 2 = 0.6 and (0.8 - 0.4) / 2 = 0.2. Encoding is not halved, so two
// full-scale inputs of equal sign give an M of 2.
template <bool Decode>
int TModule_CONVERT<Decode>::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  const auto buffer = [](const TMod_APORT& port) -> const float* {
    return port.Connected() && port.Buffer() ? port.Buffer() : kd::frame::kSilence.data();
  };
  const float* a = buffer(*audioInputs[0]);
  const float* b = buffer(*audioInputs[1]);
  float* first = audioOutputs[0]->Buffer();
  float* second = audioOutputs[1]->Buffer();
  if (!first || !second) return 0;
  constexpr float kScale = Decode ? 0.5f : 1.0f;  // the halving sits on the decoding side only
  for (uint32_t i = 0; i < frames; ++i) {
    // Both inputs are read before either output is written: the buffers may be shared.
    const float u = a[i];
    const float v = b[i];
    first[i] = (u + v) * kScale;
    second[i] = (u - v) * kScale;
  }
  return 0;
}

// The member templates are defined in this source file, so both directions are instantiated here
// for other translation units to link against.
template class TModule_CONVERT<false>;
template class TModule_CONVERT<true>;

// One side stays at 1 while the other falls in proportion to the distance from the centre. Balance
// 0.75 gives left 1 - 2 * 0.25 = 0.5 and right 1; balance 0.25 gives left 1 and right 0.5. The
// start gain of 1 matches the centre.
TModule_STEREOBALANCE::TModule_STEREOBALANCE(const kd::CoreCallback& host)
    : GainPairModule(host, kBalance, 1.0f, [](float balance) {
        return Gains{.left = balance >= 0.5f ? 1.0f - 2.0f * (balance - 0.5f) : 1.0f,
                     .right = balance >= 0.5f ? 1.0f : 2.0f * balance};
      }) {}
