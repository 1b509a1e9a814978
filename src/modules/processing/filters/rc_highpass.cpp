/*
 * Applies a smoothed gain and then two high-pass sections that share one coefficient. Connect
 * gives the sections their rate and first cutoff, which Process relies on. Process decides once
 * per block which channels are live, silences the others and redesigns a channel only when the
 * smoothed frequency differs from the one it was made from.
 */
#include "modules/processing/filters/rc_highpass.h"

#include <algorithm>

#include "base/sample_format.h"
#include "modules/processing/drive/drive_parameters.h"

namespace {

enum Port : uint32_t { kFrequency, kGain };

constexpr ParameterDescription kParameters[] = {
    kd::drive::Frequency("Frequency", "This is the filter cutoff frequency", 1.0f, 1.0f, 22000.0f),
    kd::drive::RcGainParameter(),
};

constexpr ProcessingModuleDescription kHighPass = kd::drive::EightChannel(
    "RC Hipass 12", "IIR high-pass filter, RC Simulation, order 1 x 2 (-12dB/octave)",
    "MOD_RC_HIPASS12_SMALL_BMP", "ZN_MOD_RC_HIPASS12", "RC-HIPASS 12 GET GUI", kParameters);

}  // namespace

TModule_RCHIPASS12::TModule_RCHIPASS12(const kd::CoreCallback& host) : TProcessingModule(host, kHighPass) {}

void TModule_RCHIPASS12::Design(Channel& channel, float hertz) const {
  channel.output.SetCutoff(hertz);
  // The cutoff is worked out once and copied, which holds because Connect gives both sections the
  // same rate.
  channel.input.a = channel.output.a;
  channel.hertz = hertz;
}

int TModule_RCHIPASS12::Connect(const AUDIO_TOKEN& token) {
  if (TProcessingModule::Connect(token) != 0) return 1;
  const double rate = SampleRateToReal(token.sample_rate);
  const float hertz = controlPorts[kFrequency]->Value().AsFloat();
  for (Channel& channel : channels_) {
    // The rate is set before Design computes the cutoff from it.
    channel.output.sample_rate = channel.input.sample_rate = rate;
    Design(channel, hertz);
  }
  ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kFrequency).SetSpeed(1000.0f);  // the whole range in 0.1 s
  return 0;
}

int TModule_RCHIPASS12::Process(const AUDIO_TOKEN& token) {
  const uint32_t frames = std::min(token.frame_size, kd::frame::kMaxFrames);
  for (uint32_t n = 0; n < 8; ++n) {
    live_[n] = kd::frame::Live(*this, n);
    // The output is cleared here as well as guarded in the callback below.
    if (!live_[n]) kd::frame::Silence(audioOutputs[n].get(), frames);
  }
  return ProcessChannels(
      token,
      [this](uint32_t n, float x, float hertz, float gain) {
        // Returning before either Tick leaves the memories of both sections untouched.
        if (!live_[n]) return 0.0f;
        Channel& c = channels_[n];
        if (hertz != c.hertz) Design(c, hertz);  // the exponential runs only while the frequency ramps
        // The product is formed in double and rounded to float before it enters `input`, the first
        // section of the cascade.
        const auto u = static_cast<float>(double{gain} * x);
        return static_cast<float>(c.output.Tick(c.input.Tick(u)));
      },
      ParameterEnvelope<TMB_EnvelopeSA_LinFixSpeed>(kFrequency),
      ParameterEnvelope<TMB_EnvelopeSA_RCFilterFVEC2>(kGain));
}
