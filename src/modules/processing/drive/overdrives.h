// The overdrives, fuzzes and the squasher: one chain for up to eight independent channels, a pre-gain "Amp",
// optional low-pass and high-pass pre-filters, a curve of one or two smoothed controls and a low-pass "Tone"
// filter after it. Each model is a description (its ports, texts and panel) and a voice: the curve with the
// mix it makes of the pre-filtered and the shaped signal.
//
// The ports are, in order: "Amp", the curve's controls ("Drive", or "S" and "Q"), "Tone", then with
// pre-filters "Hi-Pass" and "Low-Pass", and "Bypass". Coefficients are recomputed only while a cut-off moves;
// the filters are cleared in every block that rests bypassed, so that lifting the bypass starts from silence.
//
// Construction and Connect on the GUI thread; Process on the audio thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "dsp/blocks/filters.h"
#include "dsp/blocks/linear_envelopes.h"
#include "dsp/blocks/rc_envelopes.h"
#include "framework/processing_module.h"
#include "modules/processing/drive/drive_curves.h"

namespace kd::drive {

// A model's description and what its panel needs of it.
struct DriveModel {
  ProcessingModuleDescription description;
  uint32_t panelVariant = 0;  // the skin of the five-knob panel; 0 for a panel of the model's own
  uint32_t panelHeight = 1;   // grid cells
};

// The filters of one channel and the cut-offs their coefficients were computed for.
struct DriveChannel {
  TMB_RCFilter_LP tone;
  TMB_RCFilter_LP lowPass;
  TMB_RCFilter2_HP highPass{0.0};
  float toneAt = 0.0f;
  float lowPassAt = 0.0f;
  float highPassAt = 0.0f;

  void SetRate(double rate) { tone.sample_rate = lowPass.sample_rate = highPass.sample_rate = rate; }
  // Recomputes only the coefficients whose cut-off changed.
  void Follow(float toneHz, float lowPassHz, float highPassHz) {
    if (toneHz != toneAt) {
      tone.SetCutoff(toneHz);
      toneAt = toneHz;
    }
    if (lowPassHz != lowPassAt) {
      lowPass.SetCutoff(lowPassHz);
      lowPassAt = lowPassHz;
    }
    if (highPassHz != highPassAt) {
      highPass.SetCutoff(highPassHz);
      highPassAt = highPassHz;
    }
  }
  void Clear() {
    tone.Clear();
    lowPass.Clear();
    highPass.state = highPass.previous_input = 0.0;
  }
};

// The drive factor 0..1 of a Drive in percent, formed in double precision and rounded once.
inline float DriveFactor(float percent) { return static_cast<float>(percent * 0.01); }

// A voice: (pre-filtered sample h, first control, second control) -> the sample for the tone filter.
using DriveVoice = float (*)(float h, float first, float second);

// The port lists: Amp, Drive, Tone; the same with the pre-filters; Amp, S, Q, Tone and the pre-filters.
enum class DriveChain : uint8_t { Plain, PreFiltered, Squash };

template <const DriveModel& Model, DriveVoice Voice, DriveChain Chain>
class TDriveModule final : public TProcessingModule {
 public:
  static constexpr bool kPreFilters = Chain != DriveChain::Plain;
  static constexpr uint32_t kControls = Chain == DriveChain::Squash ? 2 : 1;
  static constexpr uint32_t kAmp = 0;
  static constexpr uint32_t kTone = kControls + 1;
  static constexpr uint32_t kHighPass = kControls + 2;
  static constexpr uint32_t kLowPass = kControls + 3;
  static constexpr uint32_t kChannels = 8;

  explicit TDriveModule(const CoreCallback& host) : TProcessingModule(host, Model.description) {
    identity.ownPanelHeight = identity.panelHeight = Model.panelHeight;
  }

  uint32_t PanelVariant() const { return Model.panelVariant; }

  int Connect(const AUDIO_TOKEN& token) override {
    if (TModule::Connect(token) != 0) return 1;
    Ramp(kTone).SetSpeed(1000.0f);  // a sweep over the whole range in 0.1 s
    if constexpr (kPreFilters) {
      Ramp(kHighPass).SetSpeed(1000.0f);
      Ramp(kLowPass).SetSpeed(1000.0f);
    }
    const double rate = SampleRateToFloat(token.sample_rate);
    for (DriveChannel& channel : channels_) {
      channel.SetRate(rate);
      channel.tone.SetCutoff(channel.toneAt = PortValue(kTone));
      if constexpr (kPreFilters) {
        channel.lowPass.SetCutoff(channel.lowPassAt = PortValue(kLowPass));
        channel.highPass.SetCutoff(channel.highPassAt = PortValue(kHighPass));
      }
    }
    return 0;
  }

  int Process(const AUDIO_TOKEN& token) override {
    auto& amp = ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(kAmp);
    auto& first = ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(1);
    auto& tone = Ramp(kTone);
    if constexpr (!kPreFilters) {
      return ProcessChannels(
          token,
          [this](uint32_t n, float x, float gain, float a, float toneHz) {
            DriveChannel& channel = channels_[n];
            channel.Follow(toneHz, channel.lowPassAt, channel.highPassAt);
            return channel.tone.Tick(Voice(x * gain, DriveFactor(a), 0.0f));
          },
          amp, first, tone);
    } else if constexpr (kControls == 1) {
      return ProcessChannels(
          token,
          [this](uint32_t n, float x, float gain, float a, float toneHz, float high, float low) {
            return Run(channels_[n], x * gain, DriveFactor(a), 0.0f, toneHz, high, low);
          },
          amp, first, tone, Ramp(kHighPass), Ramp(kLowPass));
    } else {
      return ProcessChannels(
          token,
          [this](uint32_t n, float x, float gain, float a, float b, float toneHz, float high, float low) {
            return Run(channels_[n], x * gain, a, b, toneHz, high, low);
          },
          amp, first, ParameterEnvelope<TMB_EnvelopeSA_RCFilter>(2), tone, Ramp(kHighPass), Ramp(kLowPass));
    }
  }

  const DriveChannel& Channel(uint32_t n) const { return channels_[n]; }

 protected:
  void Bypassed(const AUDIO_TOKEN&) override {
    // A cut-off changed while bypassed reaches every channel at once.
    const float toneHz = PortValue(kTone);
    const float lowHz = kPreFilters ? PortValue(kLowPass) : 0.0f;
    const float highHz = kPreFilters ? PortValue(kHighPass) : 0.0f;
    for (uint32_t n = 0; n < kChannels; ++n) {
      DriveChannel& channel = channels_[n];
      channel.Follow(toneHz, kPreFilters ? lowHz : channel.lowPassAt,
                     kPreFilters ? highHz : channel.highPassAt);
      const auto& output = audioOutputs[n];
      if (output && output->Connected()) channel.Clear();
    }
  }

 private:
  TMB_EnvelopeSA_LinFixSpeed& Ramp(uint32_t port) const {
    return ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(port);
  }
  float PortValue(uint32_t port) const { return controlPorts[port]->Value().AsFloat(); }

  static float Run(DriveChannel& channel, float x, float a, float b, float toneHz, float highHz,
                   float lowHz) {
    channel.Follow(toneHz, lowHz, highHz);
    channel.lowPass.Tick(x);
    const auto h = static_cast<float>(channel.highPass.Tick(channel.lowPass.output));
    return channel.tone.Tick(Voice(h, a, b));
  }

  std::array<DriveChannel, kChannels> channels_;
};

// The voices: the curve of the pre-filtered sample h, mixed with h by the drive factor d where it has one.
inline float DriveMix(float h, float d, float s) { return (1.0f - d) * h + d * s; }

inline float WarmVoice(float h, float d, float) { return DriveMix(h, d, WarmTanh(h)); }
inline float LogTanhVoice(float h, float d, float) { return DriveMix(h, d, LogTanh(h)); }
inline float TanhArccosVoice(float h, float d, float) { return DriveMix(h, d, TanhArccos(h)); }
inline float SinePowerVoice(float h, float d, float) { return DriveMix(h, d, SinePower(h, d)); }
inline float FuzzLiftVoice(float h, float d, float) { return DriveMix(h, d, FuzzLift(h)); }
inline float FuzzRootVoice(float h, float d, float) { return DriveMix(h, d, FuzzRoot(h)); }
inline float FuzzPinkVoice(float h, float d, float) { return DriveMix(h, d, FuzzPink(h, d)); }
inline float SquashVoice(float v, float s, float q) { return Squash(v, s, q); }

extern const DriveModel kOverdriveMk1;
extern const DriveModel kOverdriveMk2;
extern const DriveModel kRivizIdavu;
extern const DriveModel kZizOruru;
extern const DriveModel kDavovIzevMk1;
extern const DriveModel kDavovIzevMk2;
extern const DriveModel kRovaZidu;
extern const DriveModel kRuvorazar;

}  // namespace kd::drive

namespace kd::drive {
template <const DriveModel& Model, DriveVoice Voice>
using FiveKnobDrive = TDriveModule<Model, Voice, DriveChain::PreFiltered>;
}  // namespace kd::drive

using TModule_OVERDRIVE1 =
    kd::drive::TDriveModule<kd::drive::kOverdriveMk1, kd::drive::WarmVoice, kd::drive::DriveChain::Plain>;
using TModule_OVERDRIVE2 = kd::drive::FiveKnobDrive<kd::drive::kOverdriveMk2, kd::drive::LogTanhVoice>;
using TModule_OVERDRIVE3 = kd::drive::FiveKnobDrive<kd::drive::kRivizIdavu, kd::drive::TanhArccosVoice>;
using TModule_ZIZORURU1 = kd::drive::FiveKnobDrive<kd::drive::kZizOruru, kd::drive::SinePowerVoice>;
using TModule_BLACKFUZZ1 = kd::drive::FiveKnobDrive<kd::drive::kDavovIzevMk1, kd::drive::FuzzLiftVoice>;
using TModule_BLACKFUZZ2 = kd::drive::FiveKnobDrive<kd::drive::kDavovIzevMk2, kd::drive::FuzzRootVoice>;
using TModule_PINKFUZZ1 = kd::drive::FiveKnobDrive<kd::drive::kRovaZidu, kd::drive::FuzzPinkVoice>;
using TModule_SASQUATCH =
    kd::drive::TDriveModule<kd::drive::kRuvorazar, kd::drive::SquashVoice, kd::drive::DriveChain::Squash>;
