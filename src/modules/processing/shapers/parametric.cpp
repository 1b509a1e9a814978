/*
 * Drives a waveshaper with five parameters and smooths its result with one tone filter per
 * channel, and also defines the data of a second, drive-type model. Connect seeds the filters with
 * rate and cut-off before Process ticks them. Process and Bypassed share the filters in channels_,
 * and both keep their cut-offs in step with Tone.
 */
#include "modules/processing/shapers/parametric.h"

#include "base/sample_format.h"
#include "modules/processing/drive/drive_parameters.h"

namespace kd::shapers {
namespace {

using kd::drive::AmpParameter;
using kd::drive::EightChannel;
using kd::drive::Frequency;
using kd::drive::Percent;

constexpr std::string_view kToneText = "Post-processing coloration filter cutoff frequency.";

// Amp is port 0, Tone port 1 and the five parameters ports 2 to 6; the loop in Connect and the
// param calls in Process count on these numbers.
constexpr ParameterDescription kVuvazePorts[] = {
    AmpParameter(12.0f),          Frequency("Tone", kToneText, 10750.0f, 500.0f, 22000.0f),
    Percent("Param 1", "", 0.0f), Percent("Param 2", "", 0.0f),
    Percent("Param 3", "", 0.0f), Percent("Param 4", "", 0.0f),
    Percent("Param 5", "", 0.0f),
};

constexpr ProcessingModuleDescription kVuvaze = EightChannel(
    "DuroVuvaze", "Parametric waveshaper using combined and normalized functions. Very versatile effect.",
    "MOD_DUROVUVAZE1_SMALL_BMP", "ZN_MOD_DUROVUVAZE1", "MOD DUROVUVAZE MK1 GET GUI", kVuvazePorts);

// Both pre-filters start at the open end of their range, the high-pass at 1 Hz and the low-pass at
// 22000 Hz.
constexpr ParameterDescription kZizPorts[] = {
    AmpParameter(12.0f),
    Percent("Drive", "Control effect strength.", 50.0f),
    Frequency("Tone", kToneText, 10750.0f, 500.0f, 22000.0f),
    Frequency("Hi-Pass", "High-pass pre-filter cut-off frequency.", 1.0f, 1.0f, 15000.0f),
    Frequency("Low-Pass", "Low-pass pre-filter cut-off frequency.", 22000.0f, 50.0f, 22000.0f),
};

}  // namespace

const drive::DriveModel kZizOruruMk2 = {
    .description = EightChannel(
        "ZizOruru Mk2", "Distortion effect. Versatile, clean, moderately strong but good presence.",
        "MOD_ZIZORURU1_SMALL_BMP", "ZN_MOD_ZIZORURU2", "MOD ZIZORURU2 GET GUI", kZizPorts),
    .panelVariant = 4,
    .panelHeight = 4};

}  // namespace kd::shapers

TModule_DUROVUVAZE1::TModule_DUROVUVAZE1(const kd::CoreCallback& host)
    : TProcessingModule(host, kd::shapers::kVuvaze) {
  identity.ownPanelWidth = identity.panelWidth = 2;
}

int TModule_DUROVUVAZE1::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  for (uint32_t k = 2; k <= 6; ++k) ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(k).SetTimeConstant(0.04f);
  ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kTone).SetSpeed(1000.0f);  // the whole range in 0.1 s
  const double rate = SampleRateToReal(token.sample_rate);
  const float hertz = controlPorts[kTone]->Value().AsFloat();
  for (Channel& channel : channels_) {
    channel.tone.sample_rate = rate;
    // The cut-off is also stored in the channel, so that Follow has the current value to compare
    // with from the first sample on.
    channel.tone.SetCutoff(channel.hertz = hertz);
  }
  return 0;
}

int TModule_DUROVUVAZE1::Process(const AUDIO_TOKEN& token) {
  const auto param = [this](uint32_t k) -> TMB_EnvelopeSA_RCFilter& {
    return ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(k);
  };
  return ProcessChannels(
      token,
      [this](uint32_t n, float u, float gain, float hertz, float p1, float p2, float p3, float p4, float p5) {
        // The filter keeps state from sample to sample, so the lambda takes the channel number and
        // uses that channel's own filter.
        Channel& channel = channels_[n];
        channel.Follow(hertz);  // the arc tangent runs only while Tone ramps
        // Amp acts before the shape and so sets how far the signal drives into the curve, not just
        // its loudness. Tone comes last and softens the harmonics the shape has added.
        return channel.tone.Tick(kd::shapers::VuvazeShape(gain * u, p1, p2, p3, p4, p5));
      },
      ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(kAmp),
      ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kTone), param(2), param(3), param(4), param(5), param(6));
}

void TModule_DUROVUVAZE1::Bypassed(const AUDIO_TOKEN&) {
  // A Tone changed while bypassed reaches every channel; lifting the bypass starts from silence.
  const float hertz = controlPorts[kTone]->Value().AsFloat();
  for (uint32_t n = 0; n < channels_.size(); ++n) {
    channels_[n].Follow(hertz);
    const auto& output = audioOutputs[n];
    // Follow runs for every channel, but only the filters of connected outputs are cleared. The
    // pointer is tested first because an entry may be null.
    if (output && output->Connected()) channels_[n].tone.Clear();
  }
}
