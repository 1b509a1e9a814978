/*
 * Holds the descriptions and per-sample loops of five eight-channel waveshapers. Each Process
 * hands ProcessChannels a lambda and the envelopes of its ports, and the lambda receives a sample
 * with the smoothed parameter values in the same order. The index and type given to
 * ParameterEnvelope must match the port's place in its list and the envelope its description
 * creates: the FVEC2 type for LevelParameter, the plain RC filter for Percent. Only the spectrum
 * inverter carries state from one sample to the next.
 */
#include "modules/processing/drive/waveshapers.h"

#include "modules/processing/drive/drive_curves.h"
#include "modules/processing/drive/drive_parameters.h"

namespace {

using kd::drive::EightChannel;
using kd::drive::LevelParameter;
using kd::drive::Percent;

// Takes its parameter by value and returns the changed copy, so that a detent can be added to a
// Percent within a constant expression.
constexpr ParameterDescription Centred(ParameterDescription parameter) {
  parameter.detent = kd::drive::kMiddleDetent;
  return parameter;
}

// The default of -40 dB is a factor of 0.01, which keeps the raised quiet passages low: an input
// of 0.1 leaves as 0.9 * 0.01 = 0.009.
constexpr ParameterDescription kAmplitude[] = {
    LevelParameter("Amplitude", "Maximum signal amplitude after inversion.", -40.0f)};
constexpr ParameterDescription kMix[] = {Centred(
    Percent("Wet/dry mix",
            "Amount of processed signal vs unprocessed signal. At 100% no original signal is left.", 50.0f))};
// With both at 0 dB the two sides get the same factor of 1 and the signal passes unchanged.
constexpr ParameterDescription kGains[] = {
    LevelParameter("Gain 1", "Gain applied to the positive signal side.", 0.0f),
    LevelParameter("Gain 2", "Gain applied to the negative signal side.", 0.0f),
};
constexpr ParameterDescription kSaturations[] = {
    Percent("Sat 1", "Amount of saturation applied to positive part of the signal.", 0.0f),
    Percent("Sat 2", "Amount of saturation applied to negative part of the signal.", 0.0f),
};
constexpr ParameterDescription kSoftness[] = {
    Centred(Percent("Softness",
                    "From linear to soft, the shaper will clip high volumes more and more. At the middle, it "
                    "soft-clips to 0dBFS producing a nice saturation. Then the clipping hardness increases "
                    "until it becomes a hard clipper.",
                    50.0f))};

// The description only views its port list, so list and description both live at namespace scope.
constexpr ProcessingModuleDescription kAmpInvert = EightChannel(
    "Amplitude Inverter",
    "Amplitude inverter waveshaper. Quiet becomes loud and vice versa. Very noisy, use with extreme "
    "caution!",
    "MOD_AMPINVERT_SMALL_BMP", "ZN_MOD_AMPINVERT", "MOD AMPINVERT GET GUI", kAmplitude);
constexpr ProcessingModuleDescription kSpecInvert = EightChannel(
    "Spectrum Inverter",
    "Spectrum inverter. Low frequencies become high frequencies and vice versa. Works best with high "
    "frequency content like drums.",
    "MOD_SPECINVERT_SMALL_BMP", "ZN_MOD_SPECINVERT", "MOD SPECINVERT GET GUI", kMix);
constexpr ProcessingModuleDescription kAsymGain =
    EightChannel("Asymmetrical Gain", "Simple variable asymmetrical gain. Produces even harmonics.",
                 "MOD_ASYMGAIN_SMALL_BMP", "ZN_MOD_ASYMGAIN", "MOD ASYMGAIN GET GUI", kGains);
constexpr ProcessingModuleDescription kAsymSat =
    EightChannel("Asymmetrical Saturation",
                 "Simple variable asymmetrical saturation. Signal is warranteed to never excess 0dBFS.",
                 "MOD_ASYMSAT_SMALL_BMP", "ZN_MOD_ASYMSAT", "MOD ASYM SAT GET GUI", kSaturations);
constexpr ProcessingModuleDescription kSoftClip = EightChannel(
    "Soft Clip Mk2",
    "Soft saturation/clipper with variable softness control. When linear the effect is almost transparent, "
    "then the shaper gently starts to compress the upper signal range until a soft clipping is achieved. "
    "Then "
    "moving the slider further will increase the clipping hardness.",
    "MOD_SOFTCLIP2_SMALL_BMP", "ZN_MOD_SOFTCLIP2", "MOD SOFTCLIP2 GET GUI", kSoftness);

}  // namespace

TModule_AMPINVERT::TModule_AMPINVERT(const kd::CoreCallback& host) : TProcessingModule(host, kAmpInvert) {}

int TModule_AMPINVERT::Process(const AUDIO_TOKEN& token) {
  return ProcessChannels(
      token,
      [](float u, float g) {
        // Mirrors the magnitude within 0 to 1: 0.1 becomes 0.9 and 0.9 becomes 0.1, times the
        // gain. Input above 1 changes sign, 1.5 giving -0.5.
        if (u > 0.0f) return (1.0f - u) * g;
        if (u < 0.0f) return (-1.0f - u) * g;
        // Zero is passed through, so digital silence stays silent; either formula above would turn
        // it into full amplitude.
        return u;
      },
      ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(0));
}

TModule_SPECINVERT::TModule_SPECINVERT(const kd::CoreCallback& host) : TProcessingModule(host, kSpecInvert) {}

// Flipping the sign of every second sample mirrors the spectrum about a quarter of the sample
// rate: at 48 kHz, 1 kHz comes out at 23 kHz.
int TModule_SPECINVERT::Process(const AUDIO_TOKEN& token) {
  // Each channel's pass starts from the block's first sign; the sign after the last pass carries on.
  const float start = sign_;
  // A value that no channel number takes, so the first sample of the block enters the reset below.
  uint32_t current = UINT32_MAX;
  return ProcessChannels(
      token,
      [this, start, &current](uint32_t channel, float u, float mix) {
        // Detects the start of a channel's pass. This relies on ProcessChannels finishing one
        // channel before the next; with interleaved channels the sign would be reset at each
        // change and would not alternate.
        if (channel != current) {
          current = channel;
          sign_ = start;
        }
        const float m = mix * 0.01f;
        // With a sign of +1 the sample passes whole at any mix; with -1 it is scaled by 1 - 2m,
        // which is 0 at 50% and -1 at 100%.
        const float wet = m * u * sign_ + (1.0f - m) * u;
        // Flipped after use, so the alternation continues across blocks: a block of three frames
        // starting at +1 runs +, -, + and leaves -1 for the next.
        sign_ = -sign_;
        return wet;
      },
      ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(0));
}

TModule_ASYMGAIN::TModule_ASYMGAIN(const kd::CoreCallback& host) : TProcessingModule(host, kAsymGain) {}

int TModule_ASYMGAIN::Process(const AUDIO_TOKEN& token) {
  // The gain is chosen, then applied: one multiply with no branch, so the loop vectorises and a block costs
  // the same whatever its signs (a branch between two multiplies stays a branch, as either may raise).
  return ProcessChannels(
      token, [](float u, float g1, float g2) { return (u > 0.0f ? g1 : g2) * u; },
      ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(0), ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(1));
}

TModule_ASYMSAT::TModule_ASYMSAT(const kd::CoreCallback& host) : TProcessingModule(host, kAsymSat) {}

int TModule_ASYMSAT::Process(const AUDIO_TOKEN& token) {
  return ProcessChannels(
      token,
      [](float u, float sat1, float sat2) {
        // The shaper's argument falls as the saturation rises: 0.98 at 0%, 0.49 at 50% and 0 at
        // 100%.
        const float positive = (100.0f - sat1) * 0.0098f;
        const float negative = (100.0f - sat2) * 0.0098f;
        // Both arguments are passed for every sample; the choice of side by the sign of u is left
        // to the shaper.
        return TMB_WaveShaperSoftSatTarsk::Tick(u, positive, negative);
      },
      ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(0), ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(1));
}

TModule_SOFTCLIP2::TModule_SOFTCLIP2(const kd::CoreCallback& host) : TProcessingModule(host, kSoftClip) {}

// The softness reaches the curve in percent, unscaled. An input of 0.8 gives about 0.66 at 50,
// where the curve is tanh(x), about 0.77 at 75, where it bends only above 0.5, and 0.8 at 100,
// where only values beyond full scale are cut.
int TModule_SOFTCLIP2::Process(const AUDIO_TOKEN& token) {
  return ProcessChannels(
      token, [](float x, float softness) { return kd::drive::SoftClip(x, softness); },
      ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(0));
}
