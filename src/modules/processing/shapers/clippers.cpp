/*
 * Shapes samples by short formulas that keep no state between samples. Each Process hands
 * ProcessChannels a lambda together with the envelopes whose smoothed values become the lambda's
 * further arguments, in the same order. The clippers share TAutoGainModule, which sets the speed
 * of the Auto-Gain ramp in Connect and supplies its weight w as the last argument. The rectifiers
 * have no envelope: they read their Polarity switch once per block through TakeSwitch. The
 * parameter tables fix the port indices that the constructors and Process methods use.
 */
#include "modules/processing/shapers/clippers.h"

#include <cmath>

#include "modules/processing/drive/drive_parameters.h"

namespace kd::shapers {
namespace {

using kd::drive::EightChannel;

constexpr std::string_view kAutoGainText = "Automatic gain compensation control.";

// A clip level from -90 to 0 dB on the fader's travel, smoothed as a gain (down to -150 dB, silence).
constexpr ParameterDescription ClipLevel(std::string_view name, std::string_view description) {
  return {.name = name,
          .description = description,
          .value = 0.0f,
          .lower = -150.0f,
          .upper = 0.0f,
          .unit = UNIT_DECIBEL,
          .law = ParameterLaw::Fader,
          .adjust =
              [](TMod_CPORT& port) {
                // Only the curve and the display are narrowed to -90 dB; the lower limit of the
                // value itself remains -150 dB.
                port.curveLower = port.displayLower = ControlValue::FromFloat(-90.0f);
                port.curveUpper = port.displayUpper = ControlValue::FromFloat(0.0f);
              },
          .envelope = kd::drive::LevelEnvelope};
}

// On at first; its envelope gives the weight 0 while on and 1 while off.
constexpr ParameterDescription kAutoGain = {.name = "Auto-Gain",
                                            .description = kAutoGainText,
                                            .value = 1.0f,
                                            .lower = 0.0f,
                                            .upper = 1.0f,
                                            .isSwitch = true,
                                            .envelope = kd::drive::SwitchEnvelope};

// Process reads ports 0 and 1 as the positive and the negative clip level. Auto-Gain is port 2,
// the index the constructor passes to TAutoGainModule; inserting a port before it means changing
// both.
constexpr ParameterDescription kAsymPorts[] = {
    ClipLevel("Clip 1", "Volume at which positive signal clipping occurs."),
    ClipLevel("Clip 2", "Volume at which negative signal clipping occurs."),
    kAutoGain,
};
// Auto-Gain is port 1 here and in the Hard Clip table, as their constructors state.
constexpr ParameterDescription kSoftPorts[] = {
    {.name = "Clip",
     .description = "Amount of soft clipping. At zero the signal is clipped to 0dBFS.",
     .value = 0.0f,
     .lower = 0.0f,
     .upper = 100.0f,
     .unit = UNIT_PERCENT,
     .envelope = RangeEnvelope<TMB_EnvelopeSA_RCFilter>},
    kAutoGain,
};
constexpr ParameterDescription kHardPorts[] = {
    ClipLevel("Clip", "Volume at which signal clipping occurs."),
    kAutoGain,
};

constexpr std::string_view kPolarityText =
    "Select which half (positive or negative) the signal is folded to.";
// Without an envelope of its own, this switch is read by TakeSwitch, so one polarity holds for a
// whole block.
constexpr ParameterDescription kPolarity[] = {{.name = "Polarity",
                                               .description = kPolarityText,
                                               .value = 0.0f,
                                               .lower = 0.0f,
                                               .upper = 1.0f,
                                               .isSwitch = true}};
// The RC smoothing turns a jump of the control into a glide, since a sudden step in DC would be
// heard as a click. The detent is at 0, no offset.
constexpr ParameterDescription kOffset[] = {{.name = "Offset",
                                             .description = "Amount of DC offset (positive or negative).",
                                             .value = 0.0f,
                                             .lower = -1.0f,
                                             .upper = 1.0f,
                                             .detent = kd::drive::kMiddleDetent,
                                             .envelope = RangeEnvelope<TMB_EnvelopeSA_RCFilter>}};

constexpr ProcessingModuleDescription kAsymClip =
    EightChannel("Asymmetrical Clip",
                 "Simple variable hard asymmetrical signal clipper. Output signal never exceeds 0dBFS.",
                 "MOD_ASYMCLIP_SMALL_BMP", "ZN_MOD_ASYMCLIP", "MOD ASYMCLIP GET GUI", kAsymPorts);
constexpr ProcessingModuleDescription kSoftClip =
    EightChannel("Soft Clip Mk1",
                 "Simple variable soft symmetrical signal clipper. Ensures output signal will never reach "
                 "more than 0dBFS.",
                 "MOD_SOFTCLIP1_SMALL_BMP", "ZN_MOD_SOFTCLIP1", "MOD SOFT CLIP MK1 GET GUI", kSoftPorts);
constexpr ProcessingModuleDescription kHardClip = EightChannel(
    "Hard Clip",
    "Simple variable hard symmetrical signal clipper. Hardest distortion with infinite harmonics production "
    "(and a hell lot of aliasing!)",
    "MOD_HARDCLIP_SMALL_BMP", "ZN_MOD_HARDCLIP", "MOD HARDCLIP GET GUI", kHardPorts);
constexpr ProcessingModuleDescription kFullRectifier = EightChannel(
    "Full-wave Rectifier",
    "Simple full-wave signal rectifier. Folds one side of the signal to the other side, producing a strange "
    "octave doubling effect.",
    "MOD_FULLRECTIFIER_SMALL_BMP", "ZN_MOD_FULLRECTIFIER", "MOD FULLRECTIFIER GET GUI", kPolarity);
constexpr ProcessingModuleDescription kHalfRectifier = EightChannel(
    "Half-wave Rectifier",
    "Simple half-wave signal rectifier. Removes one half (positive or negative) of the signal, producing "
    "even "
    "harmonics.",
    "MOD_HALFRECTIFIER_SMALL_BMP", "ZN_MOD_HALFRECTIFIER", "MOD HALFRECTIFIER GET GUI", kPolarity);
constexpr ProcessingModuleDescription kDcOffset =
    EightChannel("DC Offset",
                 "Add a fixed DC offset (positive or negative) to the signal. Useful in combination with "
                 "other waveshapers.",
                 "MOD_DCOFFSET_SMALL_BMP", "ZN_MOD_DCOFFSET", "MOD DCOFFSET GET GUI", kOffset);

}  // namespace

// Walks the event list to its tail and stores that value alone, so "on" followed by "off" within
// one block counts as off for the whole block. With no events the port's earlier value stands.
bool TakeSwitch(TMod_CPORT& port) {
  const CPORT_EVENT* last = port.events;
  if (last) {
    while (last->next) last = last->next;
    port.SetValue(last->value);
  }
  return port.Value().IsOn();
}

// Serves all three clippers, none of which overrides it. When the base Connect fails, the ramp
// speed is left as it was.
int TAutoGainModule::Connect(const AUDIO_TOKEN& token) {
  if (TModule::Connect(token) != 0) return 1;
  // The speed counts 100 for a full swing: 11100 / 100 is 111 swings a second, or about 397
  // samples per swing at 44.1 kHz.
  AutoGain().SetSpeed(11100.0f);  // a full swing in 1/111 s
  return 0;
}

}  // namespace kd::shapers

TModule_ASYMCLIP::TModule_ASYMCLIP(const kd::CoreCallback& host)
    : TAutoGainModule(host, kd::shapers::kAsymClip, 2) {}

// The clip levels arrive as gains rather than decibels, both positive, with 1 for 0 dB; the sign
// of the lower limit is added in the formula.
int TModule_ASYMCLIP::Process(const AUDIO_TOKEN& token) {
  return ProcessChannels(
      token,
      [](float x, float c1, float c2, float w) {
        const float y = x < -c2 ? -c2 : (x > c1 ? c1 : x);
        // Dividing by the larger level brings the louder half to full scale and keeps the ratio of
        // the halves. With c1 = 0.5 and c2 = 0.25, g is 2 and the peaks become 1 and -0.5;
        // dividing by the smaller would push the positive peak to 2.
        const float g = c2 > c1 ? 1.0f / c2 : 1.0f / c1;
        // The weight blends the two gains linearly: for g = 2, w = 0 gives 2, w = 0.5 gives 1.5
        // and w = 1 leaves the clipped signal as it is.
        return y * ((1.0f - w) * g + w);
      },
      ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(0), ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(1),
      AutoGain());
}

TModule_SOFTCLIP1::TModule_SOFTCLIP1(const kd::CoreCallback& host)
    : TAutoGainModule(host, kd::shapers::kSoftClip, 1) {}

int TModule_SOFTCLIP1::Process(const AUDIO_TOKEN& token) {
  return ProcessChannels(
      token,
      [](float x, float percent, float w) {
        // 0 % gives k = 1, 50 % gives 5.5 and 100 % gives 10. As k does not fall below 1, the
        // division by it below is bounded.
        const float k = percent * 0.09f + 1.0f;
        const auto y = static_cast<float>(std::tanh(double{k} * x));
        // Here the compensated signal is the plain tanh, which already approaches full scale, and
        // w brings in the factor 1 / k instead. For x = 0.1 and k = 10 the tanh is 0.762: that is
        // the output with Auto-Gain on, and 0.076 with it off.
        return y * (w / k + (1.0f - w));
      },
      ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(0), AutoGain());
}

TModule_HARDCLIP::TModule_HARDCLIP(const kd::CoreCallback& host)
    : TAutoGainModule(host, kd::shapers::kHardClip, 1) {}

int TModule_HARDCLIP::Process(const AUDIO_TOKEN& token) {
  return ProcessChannels(
      token,
      [](float x, float c, float w) {
        const float y = x < -c ? -c : (x > c ? c : x);
        // The gain also lifts what lies below the clip level. With c = 0.25 and w = 0 a sample of
        // 0.6 is cut to 0.25 and comes out as 1, while 0.1 passes uncut and comes out as 0.4.
        return y * ((1.0f - w) / c + w);
      },
      ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(0), AutoGain());
}

TModule_FULLRECTIFIER::TModule_FULLRECTIFIER(const kd::CoreCallback& host)
    : TProcessingModule(host, kd::shapers::kFullRectifier) {}

int TModule_FULLRECTIFIER::Process(const AUDIO_TOKEN& token) {
  // Read once and captured by value, so all channels use the same sign throughout the block.
  const float sign = kd::shapers::TakeSwitch(*controlPorts[0]) ? -1.0f : 1.0f;
  return ProcessChannels(token, [sign](float x) { return sign * static_cast<float>(std::fabs(double{x})); });
}

TModule_HALFRECTIFIER::TModule_HALFRECTIFIER(const kd::CoreCallback& host)
    : TProcessingModule(host, kd::shapers::kHalfRectifier) {}

int TModule_HALFRECTIFIER::Process(const AUDIO_TOKEN& token) {
  // The polarity picks the lambda before the loop starts, so no sample has to test the switch. A
  // sample of exactly zero stays zero in both.
  if (kd::shapers::TakeSwitch(*controlPorts[0])) {
    return ProcessChannels(token, [](float x) { return x > 0.0f ? 0.0f : x; });
  }
  return ProcessChannels(token, [](float x) { return x > 0.0f ? x : 0.0f; });
}

TModule_DCOFFSET::TModule_DCOFFSET(const kd::CoreCallback& host)
    : TProcessingModule(host, kd::shapers::kDcOffset) {}

int TModule_DCOFFSET::Process(const AUDIO_TOKEN& token) {
  // The offset is added at full size whatever the level: 0.8 with an offset of 0.5 becomes 1.3,
  // and a clipper placed after it would then cut the two halves unequally.
  return ProcessChannels(
      token, [](float x, float offset) { return x + offset; }, ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(0));
}
